#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the C libraries the Windows build links, for 64-bit Windows with MinGW-w64, from Debian's
# own source packages (Debian ships MinGW builds of none of them), and installs them, static, into
# one prefix. Each package is built once per Debian source version; later runs reuse it.
#   windows/build-deps.sh BUILD_DIR     installs into BUILD_DIR/deps/prefix
# zlib comes ready-made from Debian (libz-mingw-w64-dev). CLI11 and nlohmann-json are header-only:
# their headers and CMake files are copied into the prefix, so that no Linux include folder ever
# reaches the Windows compiler.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=$(mkdir -p "$1/deps" && cd "$1/deps" && pwd)
prefix=$deps/prefix
toolchain=$root/windows/mingw-w64-x86_64.cmake
jobs=${LIFTORA_JOBS:-$(nproc)}
mkdir -p "$prefix"

# Source packages come from the same Debian archive as the binary ones.
ensure_sources() {
    if [ -n "$(apt-cache showsrc --only-source expat 2>/dev/null | sed -n 's/^Version: //p')" ]; then
        return
    fi
    local list=/etc/apt/sources.list.d/liftora-deb-src.sources sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources | $sudo tee "$list" >/dev/null
    else
        list=${list%.sources}.list
        sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list | $sudo tee "$list" >/dev/null
    fi
    echo "== added Debian's source packages to apt ($list)"
    $sudo apt-get update
}

# The versions Debian offers, newest first: an archive may serve the sources of some only.
source_versions() {
    apt-cache showsrc --only-source "$1" | sed -n 's/^Version: //p' | sort -Vr | uniq
}

# A package is built again when this script changes how.
recipe=$(sha256sum "$0" | cut -c 1-12)

# C flags a package needs beyond its own: libsndfile finds FLAC through a find module of its own,
# which leaves out the FLAC__NO_DLL a static libFLAC's headers need.
declare -A c_flags=([libsndfile]=-DFLAC__NO_DLL)

# build PACKAGE SUBDIR CMAKE_OPTIONS...: fetches PACKAGE's source, builds it with CMake (from
# SUBDIR of the source tree) and installs it into the prefix, unless one of Debian's versions of
# it already is (built by this very script).
build() {
    local package=$1 subdir=$2
    shift 2
    local versions version
    mapfile -t versions < <(source_versions "$package")
    if ((${#versions[@]} == 0)); then
        echo "$0: Debian has no source package $package" >&2
        exit 1
    fi
    for version in "${versions[@]}"; do
        [ -f "$prefix/.built-$package-$version-$recipe" ] && return
    done
    local work=$deps/src/$package fetched="" upstream=""
    rm -rf "$work"
    mkdir -p "$work"
    for version in "${versions[@]}"; do
        if (cd "$work" && apt-get source --only-source "$package=$version" >"$work/source.log" 2>&1); then
            fetched=$version
            break
        fi
        rm -rf "${work:?}"/*
    done
    # An archive that serves the upstream tarball of the newest version but none of Debian's
    # changes to it: apt checks the tarball against Debian's hash, and it is built as it is.
    if [ -z "$fetched" ]; then
        (cd "$work" && apt-get source --only-source "$package=${versions[0]}" >"$work/source.log" 2>&1) || true
        upstream=$(find "$work" -maxdepth 1 -name "*.orig.tar.*" ! -name "*.asc" | head -n 1)
        if [ -z "$upstream" ]; then
            echo "$0: apt-get source $package failed for every version (${versions[*]})" >&2
            exit 1
        fi
        tar -xf "$upstream" -C "$work"
        fetched=${versions[0]}
        echo "== $package $fetched: Debian's changes are not served, building its upstream source"
    fi
    echo "== building $package $fetched for Windows"
    local tree
    tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    if declare -F "prepare_$package" >/dev/null; then
        "prepare_$package" "$tree"
    fi
    # The source tree's path, which the libraries keep (assertions' file names), is the same for
    # every build folder.
    local flags="-ffile-prefix-map=$work=/usr/src/$package ${c_flags[$package]:-}"
    cmake -S "$tree/$subdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLIFTORA_WINDOWS_PREFIX="$prefix" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        "$@" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
    cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -n 50 "$work/build.log"; exit 1; }
    cmake --install "$work/build" >/dev/null
    if declare -F "finish_$package" >/dev/null; then
        "finish_$package" "$tree"
    fi
    rm -rf "$work"
    rm -f "$prefix"/.built-"$package"-*
    touch "$prefix/.built-$package-$fetched-$recipe"
}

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

build libpng1.6 . -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DSKIP_INSTALL_PROGRAMS=ON
build libjpeg-turbo . -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
build expat expat -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF \
    -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=ON
build libebur128 . -DBUILD_STATIC_LIBS=ON -DENABLE_INTERNAL_QUEUE_H=ON
build flac . -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DINSTALL_CMAKE_CONFIG_MODULE=ON
# liftora-render reads its input files through libsndfile, with the codecs Debian builds it
# with but MPEG. libsndfile decodes FLAC with libFLAC's native decoder only: the FLAC above
# needs no Ogg.
build libogg . -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF
build libvorbis .
build opus . -DOPUS_BUILD_PROGRAMS=OFF -DBUILD_TESTING=OFF
build libsndfile . -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF \
    -DINSTALL_MANPAGES=OFF

# The header-only libraries, with their CMake files, as Debian installs them.
for dir in /usr/include/CLI /usr/include/nlohmann /usr/share/cmake/CLI11 /usr/share/cmake/nlohmann_json; do
    mkdir -p "$prefix${dir#/usr}"
    cp -a "$dir/." "$prefix${dir#/usr}/"
done
echo "== Windows libraries in $prefix"
