#!/bin/sh
# Installs the build tree into a scratch prefix, then builds and runs a small
# consumer through find_package(vekta) and through pkg-config.
#   check_install.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -eu
build=$1
src=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$src/consumer" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" >/dev/null
flags=$(PKG_CONFIG_PATH="$scratch/prefix/lib/pkgconfig" pkg-config --cflags --libs --static vekta)
# shellcheck disable=SC2086
c++ -std=c++20 "$src/consumer/main.cpp" $flags -o "$scratch/pc-consumer"
"$scratch/pc-consumer" >/dev/null
echo "installed package works through find_package and pkg-config"
