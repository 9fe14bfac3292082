#!/usr/bin/env bash
# Builds the release preset, installs it into a temporary prefix, builds one of the flood
# hosts here against the installed tree with nothing but pkg-config's flags, and runs it.
#
#   bench/host_flood/run.sh [host_flood|event_flood] [ARGUMENTS...]
#     host_flood [MEGABYTES]                 remote output (the default program)
#     event_flood [MEGABYTES [one-thread]]   bells, titles, queries and clipboard writes
#
# PERF=1 runs it under `perf record -g` and keeps perf.data in the current folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=host_flood
if [[ ${1-} == host_flood || ${1-} == event_flood ]]; then
  program=$1
  shift
fi
cmake --preset release >/dev/null
cmake --build --preset release -j4 --target nuvix nuvix_shared >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$root/build/release" --prefix "$work/prefix" >/dev/null
lib=$(dirname "$(find "$work/prefix" -name nuvix.pc | head -1)")/..
export PKG_CONFIG_PATH=$lib/pkgconfig
read -ra flags <<<"$(pkg-config --cflags --libs nuvix)"
cc -std=c11 -O2 -g -Wall -Wextra "$root/bench/host_flood/$program.c" -o "$work/$program" \
  "${flags[@]}" -pthread
export NUVIX_RESOURCES_DIR=$work/prefix/share/nuvix LD_LIBRARY_PATH=$lib
if [ "${PERF:-0}" = 1 ]; then
  perf record -g -o perf.data "$work/$program" "$@"
else
  "$work/$program" "$@"
fi
