#!/usr/bin/env bash
# Checks that the inputs of a terminal fuzz target replay alone: runs up to COUNT inputs
# of CORPUS (default 200) one after another in one process, then each alone, and
# compares the state digest each one ends with (NUVIX_FUZZ_STATE, see
# tests/terminal/terminal_fuzzing.h). Exits 1 when any input ends differently.
#
#   tests/support/fuzz_replay_check.sh build/fuzz/tests/terminal/fuzz_terminal_resize \
#     build/fuzz/corpus/fuzz_terminal_resize 200
set -euo pipefail
[[ $# -ge 2 ]] || { echo "usage: $0 TARGET CORPUS [COUNT]" >&2; exit 2; }
target=$1 corpus=$2 count=${3:-200}
# A copy: a running fuzzer replaces the files of its corpus as it shortens them.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find "$corpus" -type f | sort | head -n "$count" | xargs -r cp -t "$work" 2>/dev/null || true
mapfile -t inputs < <(find "$work" -type f | sort)
[[ ${#inputs[@]} -gt 0 ]] || { echo "no inputs in $corpus" >&2; exit 2; }

# The digest of each input's last run, in the order the inputs ran.
digests() { sed -n 's/^input state //p' | tail -n "$1"; }
# libFuzzer runs the first input of a process twice; the last digest of each is its own.
mapfile -t together < <(NUVIX_FUZZ_STATE=1 "$target" "${inputs[@]}" 2>&1 |
  awk '/^Running: /{name=$2} /^input state /{last[name]=$3} END{for (n in last) print n, last[n]}' | sort)
different=0
for line in "${together[@]}"; do
  name=${line% *} want=${line##* }
  got=$(NUVIX_FUZZ_STATE=1 "$target" "$name" 2>&1 | digests 1)
  if [[ "$got" != "$want" ]]; then
    echo "different: $name ($want after others, $got alone)"
    different=$((different + 1))
  fi
done
echo "${#together[@]} inputs, $different ending differently alone than after the others"
[[ $different -eq 0 ]]
