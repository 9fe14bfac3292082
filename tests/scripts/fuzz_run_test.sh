#!/usr/bin/env bash
# Checks that scripts/fuzz-run reports every kind of finding and keeps its input: a toy
# target (toy_fuzzer.cpp) built with clang runs from a kept input that hangs, one that
# allocates without end, one that crashes and one that does nothing; each must end in its
# own report line with the input kept beside a REPRODUCE that replays it, and the clean
# one in an "ok" line. Exits 77 (skipped) without clang 14.
#
#   tests/scripts/fuzz_run_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1 work=$2
command -v clang++-14 >/dev/null || { echo "no clang++-14: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work/fixtures"
clang++-14 -std=c++20 -O1 -fsanitize=fuzzer "$src/tests/scripts/toy_fuzzer.cpp" -o "$work/toy"

# One copy of the target per kind of finding (its name says which), each with a kept
# input; the limits come from each target's options file and are small so that the test
# is quick. Filling memory is slow on a loaded machine: the memory-hungry one has a
# generous time limit, so that it meets its memory limit first.
for kind in hang oom crash clean; do
  cp "$work/toy" "$work/toy_$kind"
  mkdir "$work/fixtures/toy_$kind"
  printf '%s' "$kind" >"$work/fixtures/toy_$kind/input"
  printf 'timeout = 2\nrss_limit_mb = 128\n' >"$work/fixtures/toy_$kind.options"
done
printf 'timeout = 120\nrss_limit_mb = 128\n' >"$work/fixtures/toy_oom.options"
rm "$work/fixtures/toy_crash.options"  # this one runs under the default limits

status=0
FUZZ_ROOT="$work/root" FUZZ_FIXTURES="$work/fixtures" "$src/scripts/fuzz-run" -j 4 3 \
  "$work/toy_hang" "$work/toy_oom" "$work/toy_crash" "$work/toy_clean" \
  >"$work/report" 2>"$work/stderr" || status=$?
cat "$work/report"

failed=0
expect() {
  grep -qE "$1" "$work/report" || { echo "missing report line: $1"; failed=1; }
}
expect '^FAIL toy_hang: .*; hang timeout-[0-9a-f]+; see '
expect '^FAIL toy_oom: .*; out-of-memory input oom-[0-9a-f]+; see '
expect '^FAIL toy_crash: .*; crash crash-[0-9a-f]+; see '
expect '^ok   toy_clean: '
[[ $status -eq 1 ]] || { echo "exit status $status, not 1"; failed=1; }

# Each finding is kept, and REPRODUCE replays it under the same limits: the hang ends in
# libFuzzer's timeout report again.
for kind in hang oom crash; do
  reproduce="$work/root/crashes/toy_$kind/REPRODUCE"
  kept=$(awk '{ print $NF }' "$reproduce" 2>/dev/null || true)
  [[ -n "$kept" && -f "$kept" ]] || { echo "toy_$kind: no input kept in $reproduce"; failed=1; }
done
defaults=$(cat "$work/root/crashes/toy_crash/REPRODUCE")
[[ "$defaults" == *" -rss_limit_mb=2048 -timeout=10 "* ]] || {
  echo "REPRODUCE lacks the default limits: $defaults"
  failed=1
}
replay=$(cat "$work/root/crashes/toy_hang/REPRODUCE")
[[ "$replay" == *"-timeout=2"* ]] || { echo "REPRODUCE lacks the time limit: $replay"; failed=1; }
bash -c "$replay" >/dev/null 2>"$work/replay.log" || true
grep -q 'ERROR: libFuzzer: timeout after' "$work/replay.log" || {
  echo "REPRODUCE did not replay the hang"
  failed=1
}
[[ ! -d "$work/root/crashes/toy_clean" ]] || { echo "toy_clean left a findings folder"; failed=1; }
[[ $failed -eq 0 ]] && echo "fuzz-run reports hangs, out-of-memory inputs and crashes"
exit $failed
