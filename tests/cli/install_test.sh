#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed `nuvix` as a new user
# would: an empty environment but for HOME and PATH, and a home of its own. The program
# finds its resources from its own place (the terminfo entry under share/), lists the
# shipped themes and accepts a configuration that names one.
#
#   install_test.sh CMAKE BUILD_DIR
set -euo pipefail
cmake=$1 build=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for f in bin/nuvix share/terminfo/x/xterm-nuvix share/terminfo/n/nuvix "share/nuvix/themes/Red Sands"; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# The entry is the one the terminal names itself by.
# (Read whole: `grep -q` would stop reading early and fail infocmp's write under pipefail.)
entry=$(infocmp -x -A "$prefix/share/terminfo" xterm-nuvix) ||
  fail "infocmp cannot read the installed xterm-nuvix entry"
[[ $entry == *TN=xterm-nuvix* ]] || fail "the installed terminfo entry is not xterm-nuvix"

home=$(mktemp -d -p "$work")
run() {
  # The sanitizers' settings of the test run, if any, and nothing else of its environment.
  env -i HOME="$home" PATH=/usr/bin:/bin ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} \
    ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$prefix/bin/nuvix" "$@"
}

themes=$(run +list-themes) || fail "+list-themes failed: $themes"
grep -qx 'Red Sands (resources)' <<<"$themes" || fail "+list-themes does not list Red Sands: $themes"
mkdir -p "$home/.config/nuvix"
printf 'theme = Red Sands\n' >"$home/.config/nuvix/config.nuvix"
out=$(run +validate-config 2>&1) || fail "+validate-config rejects theme = Red Sands: $out"
[ -z "$out" ] || fail "+validate-config says: $out"
shown=$(run +show-config) || fail "+show-config failed: $shown"
grep -qx 'theme = Red Sands' <<<"$shown" || fail "+show-config shows: $shown"
