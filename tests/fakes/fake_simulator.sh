#!/bin/sh
# A simulator for the tests: prints typical simulator output with completion percentages and
# writes results beside the netlist (the working folder), as the suite's simulators do.
#   fake_simulator.sh [--exit N] [--pause SECONDS] [--psf] [--bytes N] [--trace FILE] [--lines N]
#                     [--live N] NETLIST
# --bytes makes the results file N random bytes: as large as a test needs, and incompressible.
# --trace appends "start NETLIST" and "end NETLIST" to FILE, so that a test sees runs in order.
# --lines prints "line 1" to "line N" first, each after the pause, so that a test sees every line.
# --live first redraws N progress lines below 100 % one PAUSE apart, each ended by a carriage
# return alone, as ngspice redraws its progress.
code=0 pause=0 psf=no bytes= trace=/dev/null lines=0 live=0
while [ $# -gt 1 ]; do
  case "$1" in
    --exit) code=$2; shift 2 ;;
    --pause) pause=$2; shift 2 ;;
    --psf) psf=yes; shift ;;
    --bytes) bytes=$2; shift 2 ;;
    --trace) trace=$2; shift 2 ;;
    --lines) lines=$2; shift 2 ;;
    --live) live=$2; shift 2 ;;
    *) shift ;;
  esac
done
netlist=$1
base=${netlist%.*}
[ -f "$netlist" ] || { echo "SIM_ERROR: netlist $netlist not found"; exit 2; }
echo "start $netlist" >> "$trace"
echo "Fake simulator 1.0"
line=1
while [ "$line" -le "$lines" ]; do
  sleep "$pause"
  echo "line $line"
  line=$((line + 1))
done
step=1
while [ "$step" -le "$live" ]; do
  printf 'Simulation progress (%d %%)\r' $((step * 100 / (live + 1)))
  sleep "$pause"
  step=$((step + 1))
done
echo "Starting Transient Analysis.."
for percent in 10 25 50 75 100; do
  echo "Simulation progress ($percent %)"
  sleep "$pause"
done
echo "WARNING: time step too small"
if [ -n "$bytes" ]; then
  head -c "$bytes" /dev/urandom > "$base.out"
elif [ "$psf" = yes ]; then
  mkdir -p "$base.out" && echo "psf results" > "$base.out/logFile"
else
  echo "nutmeg results of $netlist" > "$base.out"
fi
echo "Simulation log of $netlist" > "$base.log"
echo "Transient Analysis finished successfully."
echo "0 error(s), 1 warnings(s)"
echo "end $netlist" >> "$trace"
exit "$code"
