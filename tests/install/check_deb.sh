#!/bin/sh
# Builds the Debian package of the build tree with CPack, unpacks it into a
# scratch root (no root rights needed), checks what it holds, and builds and
# runs the consumer against the unpacked files (build_consumer.sh).
#   check_deb.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR
set -eu
build=$1
src=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch/pkg" "$scratch/root"
(cd "$scratch/pkg" && cpack -G DEB --config "$build/CPackConfig.cmake" >/dev/null)
deb=$(find "$scratch/pkg" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || { echo "cpack made no .deb" >&2; exit 1; }
dpkg-deb -x "$deb" "$scratch/root"
for f in usr/include/vekta/vekta.hpp usr/include/vekta/version.hpp usr/bin/vekta-getparm usr/bin/vekta-paramdiff \
         usr/bin/vekta-sim usr/share/doc/vekta/copyright; do
    [ -e "$scratch/root/$f" ] || { echo "the package lacks /$f" >&2; exit 1; }
done
find "$scratch/root/usr" -name 'libvekta.*' | grep -q . || { echo "the package lacks the library" >&2; exit 1; }
find "$scratch/root/usr" -name vektaConfig.cmake | grep -q . || { echo "the package lacks the CMake package" >&2; exit 1; }
find "$scratch/root/usr" -name '*.so' -path '*dist-packages/*vekta*' | grep -q . ||
    { echo "the package lacks the Python module" >&2; exit 1; }
"$scratch/root/usr/bin/vekta-paramdiff" --version >/dev/null
exec "$src/build_consumer.sh" "$scratch/root/usr" "$src/consumer" "$scratch"
