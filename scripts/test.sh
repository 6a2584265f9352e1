#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite. Exits non-zero on any failure.
# With CI=true warnings are errors and the suite runs a second time under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

run_suite() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DZSA_TESTS=ON "$@" >/dev/null
  cmake --build "$dir"
  (cd "$dir" && ctest -j2 --output-on-failure)
}

werror=OFF
if [[ ${CI:-} == true ]]; then werror=ON; fi
run_suite build -DZSA_WERROR=$werror

if [[ ${CI:-} == true ]]; then
  # The Debian package, installed into this (throw-away) system and purged again.
  bash scripts/package_check.sh
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    run_suite build-sanitize -DZSA_WERROR=ON -DZSA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
fi
