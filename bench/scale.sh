#!/usr/bin/env bash
# The job store with 100,000 jobs: the agent's all-jobs page, a job page and the runner's turn
# (bench/scale_bench.cpp, the agent's own code) beside the same queries in the sqlite3 shell, each
# the median of the runs. Then the agent's idle resident memory.
# Usage: bench/scale.sh [RUNS, default 20]   (builds zsa_scale_bench with -DZSA_BENCH=ON in ./build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20}
jobs=100000
bash scripts/setup.sh --bench
cmake -S . -B build -DZSA_BENCH=ON >/dev/null
cmake --build build --target zsa_scale_bench zsa -j2 >/dev/null

. bench/agent_sandbox.sh scale
db="$APPDATA/Quorin EDA/TZSA/zsa_2019_2.db"

# The file as the agent makes it, then the jobs: mostly ended, ten queued at the end.
build/zsa_scale_bench 1 >/dev/null
sqlite3 "$db" "with recursive n(i) as (select 1 union all select i + 1 from n where i < $jobs)
  insert into jobs (jobuuid, command, status, completeness, queued, started, stopped, hostinfo,
    resultsdir, remotedir, remoteviewer, outputformat, executable)
  select lower(hex(randomblob(16))), 'netlist={/home/user/designs/rc' || i || '.cir}',
    case when i > $jobs - 10 then 'queued' when i % 10 = 0 then 'failed' else 'finished' end,
    100, datetime('now'), datetime('now'), datetime('now'), 'localhost',
    '/home/user/results/rc' || i, '', 0, 'nutmeg', 'ngspice' from n;"
id=$((jobs / 2))

# The shell's CPU time (user + sys) of each statement, the median of the runs, in ms.
shell_ms() {
  { echo ".timer on"; echo ".output /dev/null"; for _ in $(seq "$runs"); do echo "$1"; done; } |
    sqlite3 "$db" | awk '/^Run Time/{print ($6 + $8) * 1000}' | sort -g |
    awk '{t[NR] = $1} END{printf "%.4f", t[int(NR / 2) + 1]}'
}
declare -A shell
shell[all]=$(shell_ms "select jobid,status from jobs order by jobid;")
shell[job]=$(shell_ms "select status,completeness,stage,datetime(queued,'localtime'),datetime(started,'localtime'),datetime(stopped,'localtime'),command,jobuuid,hostinfo,resultsdir,remotedir,remoteviewer,outputformat,executable from jobs where jobid=$id;")
shell[turn]=$(shell_ms "select jobid from jobs where status='queued' order by jobid limit 1;")
declare -A agent
while read -r name ms; do agent[$name]=$ms; done < <(build/zsa_scale_bench "$runs" "$id" |
  sed -e 's/^all-jobs page /all /' -e 's/^job page /job /' -e "s/^runner's turn /turn /")

printf '| with %d jobs | agent ms | sqlite3 shell ms | ratio |\n|---|---|---|---|\n' "$jobs"
for row in "all:the all-jobs page" "job:a job page" "turn:the runner's turn"; do
  key=${row%%:*}
  printf '| %s | %s | %s | %s |\n' "${row#*:}" "${agent[$key]}" "${shell[$key]}" \
    "$(awk -v a="${agent[$key]}" -v s="${shell[$key]}" 'BEGIN{printf "%.2f", (s > 0 ? a / s : 0)}')"
done

# Idle resident memory: the agent started on an empty database, then after 1,000 requests.
rm -rf "$APPDATA"
start_agent
sleep 2
rss() { awk '/^VmRSS/{printf "%.1f", $2 / 1024}' "/proc/$agent_pid/status"; }
echo
echo "idle resident memory of zsa --headless after start-up: $(rss) MiB"
for _ in $(seq 1000); do curl -s -o /dev/null "http://127.0.0.1:$agent_port/status"; done
sleep 1
echo "idle resident memory after 1,000 requests: $(rss) MiB"
