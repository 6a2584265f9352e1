#!/usr/bin/env bash
# Installs every Debian package the build and the tests need (xvfb and trayer give the window
# tests and scripts/screenshots.sh an X server with a system tray; slurm-wlm and munge a one-node
# cluster for the scheduler tests); with --bench also the load generator, the reference web
# server, the sqlite3 shell and perf of the benchmarks; with --fuzz also clang with libFuzzer and
# the sanitizers' runtime, for scripts/fuzz.sh.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libboost-thread-dev libboost-chrono-dev libboost-dev
  libpoco-dev libsqlite3-dev
  qt6-base-dev
  libgtest-dev libgmock-dev
  python3 openssh-client openssh-server ngspice
  gnuplot-nox dpkg-dev lintian  # zsactl plot; the Debian package (scripts/package.sh)
  man-db zsh  # zsactl's manual page and shell completions, checked by the tests
  slurm-wlm munge  # the tests' one-node cluster
  curl xdg-utils
  xvfb trayer
)
case ${1:-} in
  --bench) packages+=(wrk nginx-light sqlite3 linux-perf) ;;
  --fuzz) packages+=(clang libclang-rt-14-dev) ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
