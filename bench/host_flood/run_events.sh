#!/usr/bin/env bash
# Builds the release preset, installs it into a temporary prefix, builds event_flood.c
# against the installed tree with nothing but pkg-config's flags, and runs it.
#
#   bench/host_flood/run_events.sh [MEGABYTES [one-thread]]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cmake --preset release >/dev/null
cmake --build --preset release -j4 --target nuvix nuvix_shared >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$root/build/release" --prefix "$work/prefix" >/dev/null
lib=$(dirname "$(find "$work/prefix" -name nuvix.pc | head -1)")/..
export PKG_CONFIG_PATH=$lib/pkgconfig
read -ra flags <<<"$(pkg-config --cflags --libs nuvix)"
cc -std=c11 -O2 -g -Wall -Wextra "$root/bench/host_flood/event_flood.c" -o "$work/event_flood" \
  "${flags[@]}" -pthread
export NUVIX_RESOURCES_DIR=$work/prefix/share/nuvix LD_LIBRARY_PATH=$lib
"$work/event_flood" "$@"
