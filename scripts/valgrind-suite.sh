#!/usr/bin/env bash
# Runs the self-test and every test binary of a normal build under valgrind
# memcheck and fails on any error or leak (definite or indirect). Prints one
# line per binary with its time and valgrind's verdict.
#
#   BUILD  the build directory (build)
#   ONLY   a regular expression: only matching binaries
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
only=${ONLY:-.}
out=$build/valgrind
mkdir -p "$out"

vg=(valgrind --quiet --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect
    --errors-for-leak-kinds=definite,indirect --num-callers=30
    --suppressions="$root/tests/valgrind.supp")

status=0
extra=()  # options for one binary
run() {
    local name=$1
    shift
    [[ $name =~ $only ]] || return 0
    local start=$SECONDS rc
    GTEST_COLOR=no "${vg[@]}" "${extra[@]}" "$@" >"$out/$name.log" 2>&1
    rc=$?
    local errors
    errors=$(grep -m1 -oE 'ERROR SUMMARY: [0-9]+' "$out/$name.log" || true)
    printf '%-22s %5ss  exit %-3s %s\n' "$name" $((SECONDS - start)) "$rc" "${errors:-}"
    ((rc == 0)) || status=1
}

run selftest "$build/kx" selftest
for t in "$build"/tests/kx_test_*; do
    [[ -x $t ]] || continue
    extra=()
    # Its secrets are undefined values on purpose: it runs with the
    # constant-time check's suppressions as well.
    [[ ${t##*/} == kx_test_ct ]] && extra=(--suppressions="$root/tests/ct/ct.supp")
    run "${t##*/}" "$t"
done
exit $status
