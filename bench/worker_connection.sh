#!/usr/bin/env bash
# The worker connection beside plain pipes and ssh: transfer (P1), start-up (P2) and a command's
# output through the output filter (P3), side by side in one run. Needs root, because the remote
# host "simhost" is the tests' own sshd on 127.0.0.1.
# Usage: bench/worker_connection.sh [--runs 5] [--mib 256] [--lines 1000000] [--only P1|P2|P3]
#                                   [--where here|simhost]
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) == 0 ]] || { echo "run as root: the benchmark starts its own sshd" >&2; exit 1; }
cmake -S . -B build -DZSA_TESTS=ON -DZSA_BENCH=ON >/dev/null
cmake --build build --target zsa_worker_bench zsa_worker -j2 >/dev/null
exec build/zsa_worker_bench "$@"
