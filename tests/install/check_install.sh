#!/bin/sh
# Installs the build tree into a scratch prefix, then builds and runs a small
# consumer against it (build_consumer.sh).
#   check_install.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -eu
build=$1
src=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
exec "$src/build_consumer.sh" "$scratch/prefix" "$src/consumer" "$scratch"
