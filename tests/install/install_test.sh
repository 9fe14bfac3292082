#!/usr/bin/env bash
# Installs the build into a temporary prefix and builds a C program against the installed
# tree with nothing but pkg-config's flags: linked against libnuvix.so, then against
# libnuvix.a alone, and run each time. Also checks that the shared library exports the C
# entry points and nothing else.
#
#   install_test.sh CMAKE BUILD_DIR LIBDIR PROGRAM.c CC [FLAG…]
#
# FLAGs follow pkg-config's on the compiler's command line: the sanitizer runtime a
# sanitizer build of the library needs.
set -euo pipefail
cmake=$1 build=$2 libdir=$3 program=$4 cc=$5
shift 5
runtime=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "install test: $*" >&2
  exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
lib=$prefix/$libdir
for f in include/nuvix.h "$libdir/libnuvix.a" "$libdir/libnuvix.so" "$libdir/libnuvix.so.0" \
  "$libdir/pkgconfig/nuvix.pc" "share/nuvix/themes/Red Sands"; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
soname=$(readelf -d "$lib/libnuvix.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libnuvix.so.0 ] || fail "SONAME is '$soname'"
exported=$(nm -D --defined-only "$lib/libnuvix.so" | awk '$2 ~ /^[A-Z]$/ { print $3 }')
grep -qx nuvix_config_new <<<"$exported" || fail "nuvix_config_new is not exported"
others=$(grep -v '^nuvix_' <<<"$exported" || true)
[ -z "$others" ] || fail "libnuvix.so exports more than nuvix_*: $(head -5 <<<"$others")"

export PKG_CONFIG_PATH=$lib/pkgconfig
# The program must not pick up the user's configuration, and finds the installed themes.
export HOME=$work XDG_CONFIG_HOME=$work/xdg NUVIX_RESOURCES_DIR=$prefix/share/nuvix
build_program() {  # OUTPUT PKG-CONFIG-ARGS…
  local out=$1
  shift
  local flags
  read -ra flags <<<"$(pkg-config "$@" nuvix)"
  "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror "$program" -o "$out" "${flags[@]}" "${runtime[@]}"
}

build_program "$work/shared" --cflags --libs
grep -q 'NEEDED.*\[libnuvix\.so\.0\]' <<<"$(readelf -d "$work/shared")" || fail "not linked to libnuvix.so.0"
LD_LIBRARY_PATH=$lib "$work/shared" || fail "the program linked to libnuvix.so failed"

# A sanitizer build's static program links libonig ahead of the C library: its POSIX
# regcomp then shadows glibc's while the sanitizer sends regexec to glibc, and the GL
# driver's configuration parser deadlocks on the mismatch. Programs that draw are run
# against the shared library only in those builds.
[ "${NUVIX_INSTALL_SHARED_ONLY:-0}" = 1 ] && exit 0

# Without the shared library, -lnuvix can only mean the static one.
rm "$lib"/libnuvix.so*
build_program "$work/static" --static --cflags --libs
! grep -q 'NEEDED.*libnuvix' <<<"$(readelf -d "$work/static")" || fail "not linked statically"
"$work/static" || fail "the program linked to libnuvix.a failed"
