#!/usr/bin/env bash
# A fuzzing campaign over every libFuzzer target of build-fuzz (make fuzz):
# each target runs a fixed number of executions, several targets at once,
# from its committed seeds into a scratch corpus of its own. Prints one line
# per target (executions, new corpus entries, crash files) and fails when a
# target crashed.
#
#   FUZZ_BIN    directory of the fuzz_* binaries      (build-fuzz/fuzz)
#   FUZZ_OUT    scratch corpora, logs and artifacts   (build-fuzz/campaign)
#   FUZZ_RUNS   executions per target                 (10000000)
#   FUZZ_SLOW_RUNS  executions of the public-key targets (1000000)
#   FUZZ_JOBS   targets run at once                   (6)
#   FUZZ_ONLY   a regular expression: only matching targets
#
# Fold what a campaign found into the seeds with -merge=1 (fuzz/README.md).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${FUZZ_BIN:-$root/build-fuzz/fuzz}
out=${FUZZ_OUT:-$root/build-fuzz/campaign}
runs=${FUZZ_RUNS:-10000000}
slow_runs=${FUZZ_SLOW_RUNS:-1000000}
jobs=${FUZZ_JOBS:-6}
only=${FUZZ_ONLY:-.}

# The public-key targets run a curve or pairing operation per input.
slow='^asym_(sm2|sm9|ecc|rsa)_'

mkdir -p "$out"
targets=()
for f in "$bin"/fuzz_*; do
    name=${f##*/fuzz_}
    [[ $name == *_replay || ! -x $f ]] && continue
    [[ $name =~ $only ]] || continue
    targets+=("$name")
done
((${#targets[@]})) || { echo "no fuzz targets in $bin (run make fuzz)" >&2; exit 1; }

run_one() {
    local name=$1 n=$2
    mkdir -p "$out/$name/corpus" "$out/$name/crashes"
    "$bin/fuzz_$name" -runs="$n" -print_final_stats=1 -artifact_prefix="$out/$name/crashes/" \
        "$out/$name/corpus" "$root/fuzz/corpus/$name" >"$out/$name/log" 2>&1 || true
    local execs added crashes
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name/log" | tail -1)
    added=$(find "$out/$name/corpus" -type f | wc -l)
    crashes=$(find "$out/$name/crashes" -type f | wc -l)
    printf '%-24s %12s executions %6s corpus entries %3s crashes\n' "$name" "${execs:-?}" "$added" "$crashes"
}
export -f run_one
export bin out root

# The slow targets first: they take longest.
for name in "${targets[@]}"; do
    if [[ $name =~ $slow ]]; then echo "$name $slow_runs"; fi
done >"$out/plan"
for name in "${targets[@]}"; do
    if ! [[ $name =~ $slow ]]; then echo "$name $runs"; fi
done >>"$out/plan"

xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1"' <"$out/plan" | tee "$out/summary"
! grep -qv ' 0 crashes$' "$out/summary"
