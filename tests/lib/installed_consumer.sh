#!/bin/sh
# Installs the library into a scratch prefix and builds a C program against it the way a user
# would: cc with the flags of the installed pkg-config file.
set -eu
build_dir=$1
source_file=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name cvelmormusic.pc -printf '%h\n' | head -n 1)
export PKG_CONFIG_PATH="$libdir"
# shellcheck disable=SC2046 # pkg-config gives several words on purpose
cc -Wall -Wextra -o "$prefix/consumer" "$source_file" $(pkg-config --cflags --libs cvelmormusic)
LD_LIBRARY_PATH="$(dirname "$libdir")" "$prefix/consumer"
