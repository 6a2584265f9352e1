#!/usr/bin/env bash
# Builds the Debian package, checks its contents and fields, installs it with apt-get, runs the
# installed programs (a local job of the RC example must end "finished" and plot), and purges the
# package again. It changes the system, so it runs only with CI=true as root (scripts/test.sh
# calls it there).
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ ${CI:-} != true || $(id -u) -ne 0 ]]; then
  echo "package_check.sh installs into the system: it runs only with CI=true as root" >&2
  exit 2
fi

fail() {
  echo "package_check.sh: $*" >&2
  exit 1
}

bash scripts/package.sh
deb=$(ls "$PWD"/build/orvanix_*.deb)

# The version is the program's own: "ZSA Linux64 v2019.2 Build 13862" is 2019.2.13862.
version=$(./build/zsa --version | sed -n 's/.* v\([0-9.]*\) Build \([0-9]*\)$/\1.\2/p')
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is not $version"
[[ $(basename "$deb") == orvanix_${version}_$(dpkg --print-architecture).deb ]] ||
  fail "unexpected file name $(basename "$deb")"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in python3 openssh-client libqt6widgets6 libsqlite3-0 libpocofoundation80; do
  [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done
[[ $(dpkg-deb -f "$deb" Recommends) == "ngspice, gnuplot-nox" ]] || fail "Recommends is wrong"

contents=$(dpkg-deb -c "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for entry in \
  "./usr/bin/zsa -> ../lib/orvanix/zsa" \
  "./usr/bin/zsactl -> ../lib/orvanix/zsactl" \
  ./usr/lib/orvanix/zsa \
  ./usr/lib/orvanix/zsactl \
  ./usr/lib/orvanix/korcmd64.exe \
  ./usr/lib/orvanix/modules/zsa_window.so \
  ./usr/lib/orvanix/VodadUduzo/zsa_worker.py \
  ./usr/lib/orvanix/VodadUduzo/zsaw_main.py \
  ./usr/lib/systemd/user/orvanix.service \
  ./usr/share/applications/orvanix.desktop \
  ./usr/share/icons/hicolor/scalable/apps/orvanix.svg \
  ./usr/share/doc/orvanix/copyright \
  ./usr/share/doc/orvanix/changelog.gz \
  ./usr/share/man/man1/zsa.1.gz \
  ./usr/share/man/man1/zsactl.1.gz \
  ./usr/share/bash-completion/completions/zsactl \
  ./usr/share/zsh/vendor-completions/_zsactl; do
  grep -qxF -- "$entry" <<<"$contents" || fail "the package lacks $entry"
done

# A home, a window bus and a temporary folder of the check's own; the start-up entry stays there.
sandbox=$(mktemp -d)
installed=false
cleanup() {
  if $installed; then
    zsactl shutdown >/dev/null 2>&1 || true
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq orvanix >/dev/null || true
  fi
  rm -rf "$sandbox"
}
trap cleanup EXIT
mkdir -m 700 "$sandbox/home" "$sandbox/run" "$sandbox/tmp"
export HOME=$sandbox/home XDG_RUNTIME_DIR=$sandbox/run TMPDIR=$sandbox/tmp
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export QUORIN_AUTOSTART_DIR=$sandbox/autostart QUORINLOGPATH=$sandbox/logs
unset DISPLAY WAYLAND_DISPLAY APPDATA

installed=true
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >/dev/null
# The worker's modules are compiled on installation (before anything runs it as root here).
compgen -G "/usr/lib/orvanix/VodadUduzo/__pycache__/zsaw_main.cpython-*.pyc" >/dev/null ||
  fail "the installation did not compile the worker's modules"
[[ $(readlink -f "$(command -v zsa)") == /usr/lib/orvanix/zsa ]] || fail "zsa is not /usr/bin/zsa"
/usr/bin/zsa --version | grep -qx "ZSA Linux64 v2019.2 Build 13862" || fail "zsa --version"
zsactl --help | grep -q "^Usage: zsactl" || fail "zsactl --help"
[[ $(grep '^ExecStart=' /usr/lib/systemd/user/orvanix.service) == "ExecStart=/usr/bin/zsa --headless" ]] ||
  fail "the unit does not start /usr/bin/zsa"
grep -qx 'Documentation=man:zsa(1) man:zsactl(1)' /usr/lib/systemd/user/orvanix.service ||
  fail "the unit does not name its manual pages"

# The manual pages are where man finds them and render without a warning; the completions load
# in their shells.
for page in zsa zsactl; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null) ||
    fail "man -l cannot render $page.1: $warnings"
  [[ -z $warnings ]] || fail "man -l $page.1 warns: $warnings"
  [[ $(man -w "$page") == "/usr/share/man/man1/$page.1.gz" ]] || fail "man does not find $page(1)"
done
bash -c '. /usr/share/bash-completion/completions/zsactl && complete -p zsactl' >/dev/null ||
  fail "the bash completion does not load"
if command -v zsh >/dev/null; then
  zsh -n /usr/share/zsh/vendor-completions/_zsactl || fail "the zsh completion does not parse"
fi

cp examples/rc/rc.cir "$sandbox/rc.cir"
output=$(zsactl run "$sandbox/rc.cir" --plot 2>&1) || fail "the RC job failed: $output"
for line in "zsactl: no agent was running; starting /usr/lib/orvanix/zsa --headless" \
  "Status:        finished" "Results:       $sandbox/rc_results"; do
  grep -qF -- "$line" <<<"$output" || fail "the RC job's output lacks \"$line\": $output"
done
grep -q "Transient Analysis: rc low-pass filter" <<<"$output" || fail "no plot after the job: $output"
zsactl plot "$sandbox/rc_results" --png "$sandbox/rc.png" >/dev/null || fail "zsactl plot --png"
[[ $(head -c 8 "$sandbox/rc.png" | od -An -c | tr -d ' ') == '211PNG\r\n032\n' ]] ||
  fail "zsactl plot wrote no PNG"

# With a display the installed agent loads its window's module (Qt's offscreen display here).
zsactl shutdown >/dev/null || fail "zsactl shutdown"
QT_QPA_PLATFORM=offscreen /usr/bin/zsa -minimize >"$sandbox/window.out" 2>&1 &
for _ in $(seq 100); do
  grep -qs "The settings window is" "$QUORINLOGPATH"/* && break
  sleep 0.1
done
grep -qs "The settings window is" "$QUORINLOGPATH"/* ||
  fail "the installed zsa shows no window: $(cat "$sandbox/window.out")"
zsactl shutdown >/dev/null || fail "zsactl shutdown of the windowed agent"
# A purge leaves nothing of the program's folder, compiled modules included.
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq orvanix >/dev/null || fail "the purge failed"
installed=false
[[ ! -e /usr/lib/orvanix ]] || fail "the purge left $(find /usr/lib/orvanix | head -3)"
echo "package_check.sh: $(basename "$deb") installs with its manual pages and completions, runs the RC example to \"finished\", plots it, shows its window and purges clean"
