#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Everything a fresh Debian machine needs, in these verbs:
#   ./liftora.sh run    build every format in Release and install it all for you (no root): the
#                       bundles, the presets, liftora and liftora-render, the manuals and the menu
#                       entry, as the tarball's install.sh does; then render a demo with it
#   ./liftora.sh uninstall
#                       remove what run installed (your own presets stay)
#   ./liftora.sh test   build everything and run the whole test suite (ctest, ThreadSanitizer, 120 s
#                       of fuzzing, the Windows build under Wine, the ARM build under emulation)
#   ./liftora.sh package [--check]
#                       the release files in dist/: the Debian package, the tarball, an LV2 zip
#                       for each plug-in (Liftora, Liftora Sync) and SHA256SUMS;
#                       --check then installs the package in a minimal Debian 12 made for the
#                       purpose, uses it and removes it
#   ./liftora.sh windows [--test]
#                       cross-build for 64-bit Windows (MinGW-w64) into dist/: the installer
#                       liftora-VERSION-windows-x64-setup.exe, liftora-VERSION-windows-x64.zip and
#                       SHA256SUMS-windows; --test runs its tests under Wine
#   ./liftora.sh arm64 [--test]
#                       cross-build for 64-bit ARM Linux (Raspberry Pi OS, Pi-based music boxes:
#                       Debian 12 arm64) into dist/: liftora_VERSION_arm64.deb,
#                       liftora-VERSION-linux-aarch64.tar.gz, each LV2 bundle alone in
#                       liftora-VERSION-linux-aarch64-lv2.zip and
#                       liftora-sync-VERSION-linux-aarch64-lv2.zip, and SHA256SUMS-arm64; --test runs its
#                       tests under emulation (qemu-aarch64-static)
#   ./liftora.sh fuzz [state|render|audio] [seconds] [workers]
#                       fuzz the state restore (default), liftora-render's recipes and command
#                       lines, or its audio input, for as long as asked (default 600 s), one worker
#                       per core unless told
# With LIFTORA_JUCE_DIR=/path/to/JUCE set, each verb builds against that JUCE source tree instead of
# Debian's JUCE, in build directories of its own (build-juce8, build-juce8-tsan, build-juce8-fuzz for
# a JUCE 8 tree), so that trees for different JUCE versions never overwrite each other.
# With LIFTORA_VST3_VALIDATOR=/path/to/validator set (Steinberg's VST3 validator, built from its SDK:
# docs/building.md), test runs it on both VST3 bundles too.
# Each build is configured from CMakePresets.json (cmake --list-presets), which an IDE reads too;
# what a release holds is built by the target LiftoraRelease and placed by cmake/LiftoraInstall.cmake.
set -euo pipefail
cd "$(dirname "$0")"

# What building and running need (the demo's spectrogram writes its labels in DejaVu Sans)...
build_packages=(
    build-essential cmake ninja-build pkg-config ccache git
    juce-modules-source lv2-dev libxcursor-dev libjack-jackd2-dev libebur128-dev libexpat1-dev libsndfile1-dev libcli11-dev nlohmann-json3-dev
    fonts-dejavu-core
)
# ... what packing a release needs: what the programs open when they run, whose packages declare
# the dependencies the .deb takes on them ...
mapfile -t package_packages < <(sed 's/#.*//' packaging/runtime-packages | tr -s ' ' '\n' | sed '/^$/d')
# ... and what only the tests need.
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev lilv-utils sordi
    fonts-dejavu-extra valgrind ardour xvfb xauth libx11-dev libpng-dev jackd2
    clang libclang-rt-14-dev dpkg-dev
    lintian desktop-file-utils appstream
)

# The Windows build and its tests under Wine (the test command runs them too).
windows_packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
    dpkg-dev wine wine64 zip nsis
)

# The ARM build: Debian's cross compiler and emulator, and Debian's arm64 packages of the libraries
# the build links and the package depends on, installed beside the machine's own (multiarch).
arm64_tools=(g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user-static dpkg-dev zip unzip)
arm64_packages=(
    lv2-dev libasound2-dev libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libflac-dev libvorbis-dev libogg-dev libjack-jackd2-dev libebur128-dev libexpat1-dev libsndfile1-dev
    libpng-dev libjpeg-dev zlib1g-dev libgtest-dev libgmock-dev
    libfontconfig-dev # JUCE 8's fonts (LIFTORA_JUCE_DIR)
    libc6 # its loader is the one the emulator must use (cmake/aarch64-run.sh)
)
# (The runtime packages' libraries for arm64, whose shlibs files give the .deb's Depends.)
for package in "${package_packages[@]}"; do
    [[ "$package" != lib* ]] || arm64_packages+=("$package")
done

install_packages() {
    local missing=()
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
    if ((${#missing[@]})); then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        echo "== installing: ${missing[*]}"
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# Object files are shared between checkouts of the same tree.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

juce_args=()
build_prefix=build
if [ -n "${LIFTORA_JUCE_DIR:-}" ]; then
    juce_dir=$(cd "$LIFTORA_JUCE_DIR" && pwd)
    juce_version=$(sed -n 's/^project *( *JUCE *VERSION *\([0-9.]*\).*/\1/p' "$juce_dir/CMakeLists.txt")
    if [ -z "$juce_version" ]; then
        echo "$0: $juce_dir is not a JUCE source tree (no JUCE version in its CMakeLists.txt)" >&2
        exit 2
    fi
    juce_args=(-DLIFTORA_JUCE_DIR="$juce_dir")
    build_prefix=build-juce${juce_version%%.*}
    echo "== JUCE $juce_version from $juce_dir, in $build_prefix*"
fi
# Packages of a build against a JUCE source tree go to a folder of their own (dist-juce8).
dist=${build_prefix/#build/dist}
jobs=$(nproc)

# configure PRESET DIR [OPTIONS...]: the preset's configuration in DIR, against LIFTORA_JUCE_DIR
# when it is set. build DIR [TARGETS...]: builds them (everything when none is named).
configure() {
    local preset=$1 dir=$2
    shift 2
    cmake --preset "$preset" -B "$dir" "${juce_args[@]}" "$@"
}
build() {
    local dir=$1
    shift
    cmake --build "$dir" -j "$jobs" ${1:+--target} "$@"
}

# Release files are dated by the last commit, so that the same commit gives the same files.
date_by_commit() {
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
    if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
        echo "== warning: the checkout has uncommitted changes, which go into files dated by the last commit"
    fi
}

# A fuzz target under libFuzzer, with every object sanitised; fails on any finding, a hang or an
# exhausted memory limit included. With more than one worker, libFuzzer forks that many processes
# that share the corpus. New inputs go to build-fuzz/<target>-corpus, the committed seeds stay as
# they are. Targets: state (restoring saved states), render (liftora-render's recipes and command
# lines), audio (liftora-render's audio input: WAV, AIFF and FLAC files).
run_fuzzer() {
    local target=$1 seconds=$2 workers=$3 fuzz_dir=$build_prefix-fuzz
    local program seeds dict
    case "$target" in
        state) program=LiftoraStateFuzzer seeds=tests/fuzz/corpus dict=tests/fuzz/state.dict ;;
        render) program=LiftoraRenderFuzzer seeds=tests/fuzz/render-corpus dict=tests/fuzz/render.dict ;;
        audio) program=LiftoraAudioInputFuzzer seeds=tests/fuzz/audio-corpus dict=tests/fuzz/audio.dict ;;
        *) echo "$0: no fuzz target '$target' (state, render, audio)" >&2; exit 2 ;;
    esac
    # The audio input's fuzzer runs the file readers built with its instrumentation (cached).
    local readers=()
    if [ "$target" = audio ]; then
        LIFTORA_JOBS=$jobs tests/fuzz/build-instrumented.sh "$fuzz_dir"
        readers=(-DLIFTORA_FUZZ_READERS_PREFIX="$PWD/$fuzz_dir/instrumented/prefix")
    fi
    configure fuzz "$fuzz_dir" "${readers[@]}"
    build "$fuzz_dir" "$program"
    mkdir -p "$fuzz_dir/$target-corpus"
    local parallel=()
    if ((workers > 1)); then
        parallel=(-fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
        # Fork mode reads the seeds in processes allowed to fail and goes on without the inputs
        # that failed, exiting 0: a seed that fails again must stop the run, so they run first in
        # one process.
        echo "== the $target seeds, once each"
        "$fuzz_dir/tests/fuzz/$program" -runs=0 -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$fuzz_dir/$target-" "$seeds"
    fi
    echo "== fuzzing $target for $seconds s with $workers worker(s)"
    "$fuzz_dir/tests/fuzz/$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        "${parallel[@]}" -dict="$dict" -artifact_prefix="$fuzz_dir/$target-" -print_final_stats=1 \
        "$fuzz_dir/$target-corpus" "$seeds"
}

# The Linux build's liftora-render, which the emulated builds' tests compare theirs with, and its
# factory presets' VST3 files, which the Windows build packs (built here with only what they need
# when there is no such build).
linux_render=$PWD/$build_prefix/tools/liftora-render/liftora-render
linux_build() {
    [ -f "$build_prefix/CMakeCache.txt" ] ||
        configure release "$build_prefix" -DLIFTORA_BUILD_TESTS=OFF -DLIFTORA_BUILD_BENCHMARKS=OFF
    build "$build_prefix" "$@"
}

# The Windows build: C libraries from Debian's sources (kept in ~/.cache/liftora), then what the
# install rules take, packed into dist/ by windows/package.sh.
windows_dir=build-windows
build_windows() {
    if [ -n "${LIFTORA_JUCE_DIR:-}" ]; then
        echo "$0: the Windows build uses Debian's JUCE 7 (JUCE 8 does not build with MinGW): unset LIFTORA_JUCE_DIR" >&2
        exit 2
    fi
    linux_build LiftoraVst3Presets LiftoraSyncVst3Presets
    date_by_commit
    LIFTORA_JOBS=$jobs windows/build-deps.sh "$windows_dir"
    configure windows "$windows_dir" "$@"
    build "$windows_dir" LiftoraRelease
    windows/package.sh "$windows_dir"
}

# The Windows tests under Wine, against the Linux build's liftora-render.
test_windows() {
    install_packages "${windows_packages[@]}" libgtest-dev xvfb xauth
    linux_build liftora-render
    build_windows -DLIFTORA_LINUX_RENDER="$linux_render"
    build "$windows_dir"
    ctest --test-dir "$windows_dir" --output-on-failure
}

# The ARM build (cmake/aarch64-linux-gnu.cmake), in a folder of its own, dated by the last commit
# like the x86-64 release files, which its own go beside in dist/.
arm64_dir=$build_prefix-arm64
build_arm64() {
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo=sudo
        echo "== adding Debian's arm64 architecture to this machine's packages"
        $sudo dpkg --add-architecture arm64
    fi
    install_packages "${build_packages[@]}" "${package_packages[@]}" "${arm64_tools[@]}" "${arm64_packages[@]/%/:arm64}"
    date_by_commit
    configure arm64 "$arm64_dir" "$@"
    build "$arm64_dir" LiftoraRelease
}
# The ARM tests under emulation, against the x86-64 build's liftora-render; with --pack, the
# release files are packed before the tests build.
test_arm64() {
    linux_build liftora-render
    build_arm64 -DLIFTORA_BUILD_TESTS=ON -DLIFTORA_X86_64_RENDER="$linux_render"
    [ "${1:-}" != --pack ] || packaging/make-packages.sh "$arm64_dir" "$dist"
    build "$arm64_dir"
    ctest --test-dir "$arm64_dir" --output-on-failure -j "$jobs"
}

verb=${1:-}
option=${2:-}
case "$verb" in
    run)
        install_packages "${build_packages[@]}"
        configure release "$build_prefix" -DLIFTORA_BUILD_TESTS=OFF -DLIFTORA_BUILD_BENCHMARKS=OFF
        build "$build_prefix" LiftoraRelease
        # What the tarball holds, installed by its install.sh.
        packaging/stage.sh archive "$build_prefix" "$build_prefix/stage"
        "$build_prefix/stage/install.sh"
        # The demo, rendered by the installed program: an 8-bar pink-noise riser at 128 BPM swept
        # from 200 Hz up to 3 kHz, where it is loudest, tempo-tagged for DAWs.
        mkdir -p out/demo
        "$HOME/.local/bin/liftora-render" --bars 8 --bpm 128 --sample-rate 48000 --channels 2 \
            --set tone=P --set mix=100 --set peak=9 --sweep freq=200:3000:exp --seed 1 \
            -o out/demo/liftora-riser.wav --spectrogram out/demo/liftora-riser.png
        echo "== demo: $PWD/out/demo/liftora-riser.wav (8 bars at 128 BPM, ACID tempo) and $PWD/out/demo/liftora-riser.png"
        echo "== remove it all again with: ./liftora.sh uninstall"
        ;;
    uninstall)
        packaging/install.sh --uninstall
        ;;
    test)
        install_packages "${build_packages[@]}" "${package_packages[@]}" "${test_packages[@]}"
        # Every test runs: a missing tool is a configure error here, not a shorter list.
        configure release "$build_prefix" -DLIFTORA_BUILD_TESTS=ON -DLIFTORA_BUILD_BENCHMARKS=ON -DLIFTORA_REQUIRE_ALL_TESTS=ON \
            ${LIFTORA_VST3_VALIDATOR:+"-DLIFTORA_VST3_VALIDATOR=$LIFTORA_VST3_VALIDATOR"}
        build "$build_prefix"
        ctest --test-dir "$build_prefix" --output-on-failure -j "$jobs"
        # Parameter changes against the audio thread, once more under ThreadSanitizer: a build of
        # its own that builds only the test that needs it (JUCE wants one format named).
        configure tsan "$build_prefix-tsan"
        build "$build_prefix-tsan" LiftoraConcurrencyTests
        TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir "$build_prefix-tsan" --output-on-failure -R Concurrency
        # Restoring untrusted state blocks, planning untrusted recipes and reading untrusted audio
        # files, fuzzed for a bounded time.
        run_fuzzer state 60 "$jobs"
        run_fuzzer render 30 "$jobs"
        run_fuzzer audio 30 "$jobs"
        # The Windows build, tested under Wine, and the ARM build, tested under emulation.
        if [ -z "${LIFTORA_JUCE_DIR:-}" ]; then
            test_windows
        fi
        test_arm64
        ;;
    package)
        install_packages "${build_packages[@]}" "${package_packages[@]}"
        [ "$option" != --check ] || install_packages debootstrap libgtest-dev libgmock-dev
        date_by_commit
        configure package "$build_prefix-package"
        build "$build_prefix-package" LiftoraRelease
        packaging/make-packages.sh "$build_prefix-package" "$dist"
        if [ "$option" = --check ]; then
            # The host test programs, which load the installed plug-ins there, from the test tree.
            configure release "$build_prefix" -DLIFTORA_BUILD_TESTS=ON -DLIFTORA_BUILD_BENCHMARKS=OFF
            build "$build_prefix" LiftoraHostTests LiftoraSyncHostTests
            packaging/check-clean-root.sh "$dist" "$build_prefix/tests/hosts/LiftoraHostTests_artefacts/Release/LiftoraHostTests" \
                "$build_prefix/tests/sync/LiftoraSyncHostTests_artefacts/Release/LiftoraSyncHostTests"
        fi
        ;;
    windows)
        install_packages "${build_packages[@]}" "${windows_packages[@]}"
        case "$option" in
            "") build_windows ;;
            --test) test_windows ;;
            *) echo "usage: $0 windows [--test]" >&2; exit 2 ;;
        esac
        ;;
    arm64)
        case "$option" in
            "")
                build_arm64 -DLIFTORA_BUILD_TESTS=OFF
                packaging/make-packages.sh "$arm64_dir" "$dist"
                ;;
            --test) test_arm64 --pack ;;
            *) echo "usage: $0 arm64 [--test]" >&2; exit 2 ;;
        esac
        ;;
    fuzz)
        install_packages "${build_packages[@]}" clang libclang-rt-14-dev dpkg-dev
        target=state
        if [[ "$option" =~ ^[a-z]+$ ]]; then
            target=$option
            shift
        fi
        run_fuzzer "$target" "${2:-600}" "${3:-$jobs}"
        ;;
    *)
        sed -n 's/^#   \.\/liftora\.sh /usage: .\/liftora.sh /p' "$0" >&2
        exit 2
        ;;
esac
