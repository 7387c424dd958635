#!/bin/sh
# Builds and runs the small consumer against an installed vekta under PREFIX,
# through find_package(vekta) and through the plain pkg-config command line
# a user would type, and checks that the package hands its consumers neither
# private defines nor the project's own warning flags.
#   build_consumer.sh PREFIX CONSUMER_SOURCE_DIR SCRATCH_DIR
set -eu
prefix=$1
src=$2
scratch=$3
libdir=$(dirname "$(find "$prefix" -name vekta.pc -path '*/pkgconfig/*' | head -n 1)")/..
cmakedir=$(dirname "$(find "$prefix" -name vektaConfig.cmake | head -n 1)")

if grep -E -e '-W(error|all|extra|pedantic|shadow)' "$cmakedir"/*.cmake; then
    echo "the CMake package hands consumers the project's warning flags" >&2
    exit 1
fi

cmake -S "$src" -B "$scratch/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/consumer" >/dev/null

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cflags=$(pkg-config --cflags vekta)
case " $cflags " in
    *" -D"*) echo "pkg-config --cflags vekta carries defines: $cflags" >&2; exit 1 ;;
esac
# shellcheck disable=SC2046
c++ -std=c++20 "$src/main.cpp" $(pkg-config --cflags --libs vekta) -o "$scratch/pc-consumer"
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$scratch/pc-consumer" >/dev/null
# The Python package: importable from where it was installed, with its stubs.
init=$(find "$prefix" -name __init__.py -path '*-packages/vekta/*' | head -n 1)
[ -n "$init" ] || { echo "no Python package vekta under $prefix" >&2; exit 1; }
pkgdir=$(dirname "$init")
[ -e "$pkgdir/py.typed" ] || { echo "the Python package lacks py.typed" >&2; exit 1; }
LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" PYTHONPATH="$(dirname "$pkgdir")" \
    /usr/bin/python3 -c 'import vekta, sys; assert vekta.VektaAPI and vekta.__version__; assert vekta.ConnectError.__module__ == "vekta", vekta.ConnectError.__module__' </dev/null
echo "installed package under $prefix works through find_package, pkg-config and Python"
