#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, ASan, UBSan) in build-fuzz and runs each
# for SECONDS (default 60), one after the other, on a scratch copy of its seed corpus; new inputs
# the fuzzer keeps stay in that copy, never in fuzz/corpus/. A crash stops that target's run and
# leaves its input in build-fuzz/crashes/<target>/; the script then exits non-zero.
# Only TARGETS, when given, run: scripts/fuzz.sh 120 registry_hive command_line
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(http_request http_head job_description probe_text worker_reply registry_hive
           env_vars_json command_line windowbus_line raw_file netlist_references netlist_inputs
           sweep_values netlist_params meas_results scheduler_output)
fi

bash scripts/setup.sh --fuzz
cmake -S . -B build-fuzz -G Ninja -DZSA_FUZZ=ON -DZSA_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j2 --target "${targets[@]/%/_fuzz}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=()
for target in "${targets[@]}"; do
  cp -r "fuzz/corpus/$target" "$scratch/$target"
  crashes=build-fuzz/crashes/$target
  mkdir -p "$crashes"
  echo "== $target: $seconds s"
  status=0
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "build-fuzz/${target}_fuzz" \
    -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "$scratch/$target" >"build-fuzz/$target.log" 2>&1 || status=$?
  grep -aE '^#[0-9]+[[:space:]]+DONE|^stat::|ERROR|^SUMMARY|^property failed' "build-fuzz/$target.log" || true
  if ((status != 0)); then failed+=("$target"); fi
done
if ((${#failed[@]})); then
  echo "crashed: ${failed[*]} (inputs in build-fuzz/crashes/)"
  exit 1
fi
