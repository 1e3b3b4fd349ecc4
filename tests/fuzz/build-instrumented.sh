#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The audio input fuzzer's file readers, libsndfile and the libFLAC it decodes FLAC with, built
# from Debian's sources with the fuzzer's coverage and its sanitizers, so that the fuzzer sees
# (and is guided) inside the code that parses hostile files. Static, into one prefix in the user's
# cache; each package is built once per Debian source version and recipe, for every checkout.
#   tests/fuzz/build-instrumented.sh FUZZ_BUILD_DIR     links FUZZ_BUILD_DIR/instrumented/prefix to it
# Ogg, Vorbis and Opus, which libsndfile needs to build its FLAC reader at all, stay Debian's: the
# renderer reads no Ogg file.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
deps=$(mkdir -p "$1/instrumented" && cd "$1/instrumented" && pwd)
jobs=${LIFTORA_JOBS:-$(nproc)}

build_label="instrumented for fuzzing"
# shellcheck source=tools/debian-source.sh
source "$root/tools/debian-source.sh"
use_cache fuzz-readers
# The flags of the fuzz tree's own objects (cmake/LiftoraSanitizers.cmake).
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all -fno-omit-frame-pointer -g"
build_options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags"
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON)

# Without the instrumented libFLAC, libsndfile would find Debian's.
finish_libsndfile() {
    grep -q '^Requires.private: flac' "$prefix/lib/pkgconfig/sndfile.pc" || {
        echo "$0: libsndfile was built without its FLAC reader" >&2
        exit 1
    }
}

ensure_sources
# libFLAC 1.4.2 has undefined behaviour that damaged streams reach within seconds (an int overflow
# rebuilding a fixed predictor's samples in fixed.c, a null pointer with no bytes to copy in
# metadata_object.c): not ours to fix, and harmless here (wrong but whole samples, nothing copied),
# it would end every campaign at once. Its memory errors are still caught, by AddressSanitizer.
build flac . -DCMAKE_C_FLAGS="$flags -fno-sanitize=undefined" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF -DINSTALL_CMAKE_CONFIG_MODULE=ON
# Two checks of the undefined-behaviour sanitizer are left out for libsndfile 1.2.0, for idioms it
# has always used; every other check, and AddressSanitizer's, stays on:
# - alignment: it reads a WAV's format chunk into a field at an odd address of its own buffer
#   (wavlike.c, through psf_binheader_readf), which x86-64 and 64-bit ARM store like any other;
# - array-bounds: its cue list is declared with room for 100 points (SF_CUES) and allocated with
#   room for as many as the file has (psf_cues_alloc), so an AIFF with more than 100 markers is
#   written past the declared 100 but inside its allocation, which AddressSanitizer watches.
build libsndfile . -DCMAKE_C_FLAGS="$flags -fno-sanitize=alignment,array-bounds" -DENABLE_EXTERNAL_LIBS=ON -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_REGTEST=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF
echo "== instrumented libraries in $prefix"
