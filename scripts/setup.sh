#!/usr/bin/env bash
# Installs every Debian package the build and the tests need (xvfb and trayer give the window
# tests and scripts/screenshots.sh an X server with a system tray; slurm-wlm and munge a one-node
# cluster, the gridengine packages a one-node cell for the scheduler tests); with --bench also the load generator, the reference web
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
  # The tests' one-node Grid Engine cell; mailutils gives gridengine-common its "mailx" without an
  # MTA daemon.
  gridengine-master gridengine-exec gridengine-client mailutils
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
# gridengine-common asks whether to configure a cell of its own: no (the tests make theirs), so
# that the install stays non-interactive and starts nothing.
"${sudo_cmd[@]}" debconf-set-selections <<'EOF'
gridengine-common shared/gridengineconfig boolean false
gridengine-common shared/gridenginecell string default
gridengine-common shared/gridenginemaster string localhost
EOF
# Without an init system (CI's containers), postinst scripts must not start daemons.
made_policy=0
if [[ ! -e /usr/sbin/policy-rc.d ]]; then
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
  "${sudo_cmd[@]}" chmod 755 /usr/sbin/policy-rc.d
  made_policy=1
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
if ((made_policy)); then "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d; fi
