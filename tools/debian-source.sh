# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Builds C libraries from Debian's own source packages into a prefix, once per Debian source
# version (later runs reuse it): sourced by windows/build-deps.sh (the Windows build's libraries)
# and tests/fuzz/build-instrumented.sh (the fuzzers' instrumented ones). The caller sets
#   deps           a folder in the build folder for the sources while they build
#   jobs           parallel jobs
#   build_options  CMake options for every package (a compiler, a toolchain, flags)
#   build_label    what the builds are for, in progress lines ("for Windows")
# and may define prepare_PACKAGE TREE and finish_PACKAGE TREE, then calls use_cache NAME, which sets
#   prefix         where the libraries are installed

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

# A package is built again when the calling script or this one changes how.
recipe=$(cat "$0" "${BASH_SOURCE[0]}" | sha256sum | cut -c 1-12)

# use_cache NAME: the libraries live outside the build folder, in the user's cache beside the
# compiler's, one folder per recipe, so that a fresh clone or a new build folder takes them as
# they are; DEPS/prefix links there. The cache is held locked while the caller runs (another
# checkout building the same libraries waits), and other recipes' folders of NAME that no run
# holds are removed.
use_cache() {
    local cache_root=${LIFTORA_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/liftora}
    local cache=$cache_root/$1-$recipe other
    mkdir -p "$cache/prefix"
    exec {cache_lock}>"$cache/lock"
    flock "$cache_lock"
    for other in "$cache_root/$1"-*; do
        if [ "$other" != "$cache" ] && [ -d "$other" ]; then
            (flock -n 9 && rm -rf "$other") 9>>"$other/lock" || true
        fi
    done
    prefix=$cache/prefix
    if [ -e "$deps/prefix" ] && [ ! -L "$deps/prefix" ]; then
        rm -rf "$deps/prefix" # a build folder of the time the libraries were kept in it
    fi
    ln -sfn "$prefix" "$deps/prefix"
}

# build PACKAGE SUBDIR CMAKE_OPTIONS...: fetches PACKAGE's source, builds it with CMake (from
# SUBDIR of the source tree) and installs it into the prefix, unless one of Debian's versions of
# it already is (built by these very scripts).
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
    echo "== building $package $fetched $build_label"
    local tree
    tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    if declare -F "prepare_$package" >/dev/null; then
        "prepare_$package" "$tree"
    fi
    # The source tree's path, which the libraries keep (assertions' file names), is the same for
    # every build folder; the Release flags carry it, since callers set CMAKE_C_FLAGS themselves.
    local release_flags="-O3 -DNDEBUG -ffile-prefix-map=$work=/usr/src/$package"
    cmake -S "$tree/$subdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS_RELEASE="$release_flags" -DCMAKE_CXX_FLAGS_RELEASE="$release_flags" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "${build_options[@]}" \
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
