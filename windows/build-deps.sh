#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the C libraries the Windows build links, for 64-bit Windows with MinGW-w64, from Debian's
# own source packages (Debian ships MinGW builds of none of them), and installs them, static, into
# one prefix in the user's cache. Each package is built once per Debian source version and recipe;
# later runs, from any checkout, reuse it.
#   windows/build-deps.sh BUILD_DIR     links BUILD_DIR/deps/prefix to that prefix
# zlib comes ready-made from Debian (libz-mingw-w64-dev). CLI11 and nlohmann-json are header-only:
# their headers and CMake files are copied into the prefix, so that no Linux include folder ever
# reaches the Windows compiler.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "$1/deps" && cd "$1/deps" && pwd)
toolchain=$root/windows/mingw-w64-x86_64.cmake
jobs=${LIFTORA_JOBS:-$(nproc)}

build_label="for Windows"
# shellcheck source=tools/debian-source.sh
source "$root/tools/debian-source.sh"
use_cache windows-libraries
build_options=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLIFTORA_WINDOWS_PREFIX="$prefix")

# Debian builds expat with autotools, whose XML_DTD is 1; Debian's security patches test for that
# value, which expat's CMake configuration leaves empty.
prepare_expat() {
    sed -i 's/^#cmakedefine XML_DTD$/#define XML_DTD 1/' "$1/expat/expat_config.h.cmake"
}

# JUCE reads JPEG files through libjpeg's internal declarations too, which Debian's -dev package
# installs and libjpeg-turbo's own install does not.
# JUCE includes it inside a namespace of its own after <windows.h>, and names that namespace's
# boolean, which jconfig.h leaves out once <windows.h> has declared one: declare it always.
finish_libjpeg-turbo() {
    cp "$1/jpegint.h" "$prefix/include/"
    sed -i '/^#ifndef __RPCNDR_H__/{N;N;s/^#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' "$prefix/include/jconfig.h"
    grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"
}

# Opus's release tarball leaves out a file its CMake build includes, which only picks a default
# build type: the build type is given here.
prepare_opus() {
    touch "$1/opus_buildtype.cmake"
}

# libsndfile quietly builds without FLAC, Ogg, Vorbis and Opus when it finds none of them.
finish_libsndfile() {
    grep -q '^Requires.private: flac ogg vorbis vorbisenc opus' "$prefix/lib/pkgconfig/sndfile.pc" || {
        echo "$0: libsndfile was built without its FLAC, Ogg, Vorbis and Opus codecs" >&2
        exit 1
    }
}

ensure_sources

# Two lanes of libraries that need none of each other, side by side (one configures or fetches
# while the other compiles), then libsndfile, which links the codecs.
images() {
    build libpng1.6 . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
    build libjpeg-turbo . -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
    build expat expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
        -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
    build libebur128 . -DBUILD_STATIC_LIBS=ON -DENABLE_INTERNAL_QUEUE_H=ON
}
# liftora-render reads its input files through libsndfile, with the codecs Debian builds it
# with but MPEG. libsndfile decodes FLAC with libFLAC's native decoder only: the FLAC here
# needs no Ogg.
codecs() {
    build flac . -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
        -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DINSTALL_CMAKE_CONFIG_MODULE=ON
    build libogg . -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF
    build libvorbis .
    build opus . -DOPUS_BUILD_PROGRAMS=OFF -DBUILD_TESTING=OFF
}
images &
images_lane=$!
codecs &
codecs_lane=$!
failed=0
wait "$images_lane" || failed=1
wait "$codecs_lane" || failed=1
((failed == 0)) || exit 1

# libsndfile finds FLAC through a find module of its own, which leaves out the FLAC__NO_DLL a
# static libFLAC's headers need.
build libsndfile . -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF \
    -DINSTALL_MANPAGES=OFF -DCMAKE_C_FLAGS=-DFLAC__NO_DLL

# The header-only libraries, with their CMake files, as Debian installs them.
for dir in /usr/include/CLI /usr/include/nlohmann /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json; do
    mkdir -p "$prefix${dir#/usr}"
    cp -a "$dir/." "$prefix${dir#/usr}/"
done
echo "== Windows libraries in $prefix"
