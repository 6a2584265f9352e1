#!/usr/bin/env bash
# A sweep of 100 points of a small ngspice deck through the agent with MaxConcurrentJobs 2
# ("zsactl sweep"), beside the same 100 decks run two at a time by "xargs -P2 ngspice -b": the
# wall time of each and their ratio (the goal: the agent within 1.3 times).
# Usage: bench/sweep.sh [POINTS, default 100]   (after a build in ./build)
set -euo pipefail
cd "$(dirname "$0")/.."
points=${1:-100}
build=$PWD/build
. bench/agent_sandbox.sh sweep
mkdir "$work/design"
# The worker starts by "python3 -I -S" once per job: a slow-starting python3 shim first on PATH
# (pyenv's takes 0.2-1.5 s) would be measured instead of the agent.
PATH=/usr/bin:$PATH

cat > "$work/design/rc.cir" <<'DECK'
* rc: the 50 % crossing of the output after the input's step
.param R=1k C=1n
V1 in 0 PULSE(0 1 0 1n 1n 50u 100u)
R1 in out {R}
C1 out 0 {C}
.tran 10n 10u
.meas tran tdelay TRIG v(in) VAL=0.5 RISE=1 TARG v(out) VAL=0.5 RISE=1
.end
DECK
values=$(seq -s, 1 "$points" | sed 's/,/k,/g')k

"$build/zsactl" settings MaxConcurrentJobs 2 >/dev/null
start_agent "$build/zsa"

start=$(date +%s.%N)
"$build/zsactl" sweep "$work/design/rc.cir" --param "R=$values" --csv "$work/agent.csv" \
  >"$work/sweep.out" 2>&1 || { cat "$work/sweep.out"; exit 1; }
agent_s=$(echo "$(date +%s.%N) - $start" | bc)
finished=$(grep -c ',finished,' "$work/agent.csv" || true)

# The same decks the points ran (with their control section that writes the waveforms), each in
# a folder of its own.
mkdir "$work/direct"
for deck in "$work"/design/rc_sweep/*/rc.cir; do
  folder=$work/direct/$(basename "$(dirname "$deck")")
  mkdir "$folder" && cp "$deck" "$folder/"
done
start=$(date +%s.%N)
ls -d "$work"/direct/*/ | xargs -P2 -I{} sh -c 'cd "{}" && ngspice -b rc.cir >rc.log 2>&1'
direct_s=$(echo "$(date +%s.%N) - $start" | bc)

printf '| %d points | wall s |\n|---|---|\n' "$points"
printf '| zsactl sweep, MaxConcurrentJobs 2 (%d finished) | %.2f |\n' "$finished" "$agent_s"
printf '| xargs -P2 ngspice -b | %.2f |\n' "$direct_s"
printf '| ratio | %.2f |\n' "$(echo "$agent_s / $direct_s" | bc -l)"
