#!/usr/bin/env bash
# Jobs through Slurm and Grid Engine: 8 jobs of ~2 s with MaxConcurrentJobs 1 and 2, and the
# agent's overhead per job under each beside a bare "srun true" / "qrsh true" and without a
# scheduler. Needs root: the one-node clusters and the remote host "simhost" are the tests' own.
#   bash bench/cluster.sh [slurm|gridengine]
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $(id -u) == 0 ]] || { echo "run as root: the benchmark starts Slurm's and Grid Engine's daemons and an sshd" >&2; exit 1; }
cmake -S . -B build -DZSA_TESTS=ON -DZSA_BENCH=ON >/dev/null
cmake --build build --target zsa_cluster_bench zsa_worker fake_job_programs -j2 >/dev/null
exec build/zsa_cluster_bench "$@"
