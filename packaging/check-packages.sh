#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the files make-packages.sh wrote from a build, one aspect per call (the test suite runs each):
#   packaging/check-packages.sh contents|lintian|manuals|metadata|lv2|tarball BUILD_DIR DIST_DIR [ARCH]
#
# ARCH is the packages' Debian architecture: amd64 (the default) or arm64, whose programs run under
# Debian's user-mode emulator (cmake/aarch64-run.sh). The files expected are the ones the build's
# install rules stage (packaging/stage.sh).
#
#   contents  the .deb's files, control fields and stripped binaries, no build paths, the LV2 zips,
#             SHA256SUMS
#   manuals   both manuals render without a warning, and liftora-render's names every option
#   lintian   lintian finds no error and no warning
#   metadata  desktop-file-validate and appstreamcli accept the menu entry and the metainfo
#   lv2       lv2_validate finds no error in each installed bundle, which names its maker and version
#   tarball   the tarball's files; install.sh installs into a fresh home, says so, and --uninstall
#             leaves the home as it was, the user's own presets and folders kept
set -euo pipefail

check=$1
build=$(cd "$2" && pwd)
dist=$(cd "$3" && pwd)
arch=${4:-amd64}
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

case "$arch" in
    amd64) machine=x86_64 sums=SHA256SUMS run=() ;;
    arm64) machine=aarch64 sums=SHA256SUMS-arm64 run=("$source_dir/cmake/aarch64-run.sh") ;;
    *) echo "check-packages.sh: no architecture $arch (amd64, arm64)" >&2; exit 2 ;;
esac
deb=$dist/liftora_${version}_$arch.deb
tarball=$dist/liftora-$version-linux-$machine.tar.gz
declare -A elf_machines=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

unpack_deb() {
    dpkg-deb -x "$deb" "$work/root"
}

# The package's LV2 bundles (Liftora's and Liftora Sync's), and the plug-in each describes.
lv2_bundles() {
    (cd "$work/root/usr/lib/lv2" && printf '%s\n' *.lv2)
}
lv2_uri() { # BUNDLE_DIR
    sed -n 's/^<\([^>]*\)>$/\1/p' "$1/manifest.ttl" | head -n 1
}

case "$check" in
    contents)
        # Exactly the files the install rules stage, so that nothing is missing and nothing of the
        # build slips in. The name is everything after the fifth column: preset files have spaces
        # in theirs.
        dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +\./, ""); print }' | sort > "$work/files"
        "$here/stage.sh" deb "$build" "$work/stage"
        (cd "$work/stage" && find . -type f | sed 's/^\.//' | sort) > "$work/expected"
        for preset in "Liftora/Classic Sweep" "Liftora Sync/Four-Bar Build"; do
            grep -q "^/usr/share/vst3/presets/Liftora Audio/$preset.vstpreset$" "$work/expected" ||
                fail "the install rules stage no factory presets of ${preset%/*}"
        done
        for plugin in Liftora LiftoraSync; do
            grep -q "^/usr/lib/lv2/$plugin.lv2/manifest.ttl$" "$work/expected" && grep -q "^/usr/lib/vst3/$plugin.vst3/" "$work/expected" ||
                fail "the install rules do not stage both bundles of $plugin"
        done
        diff -u "$work/expected" "$work/files" || fail "the package's files differ from the expected list"

        [ "$(dpkg-deb -f "$deb" Package)" = liftora ] || fail "package name"
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
        [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
        depends=$(dpkg-deb -f "$deb" Depends)
        echo "Depends: $depends"
        # The libraries the binaries load, each found in the package that provides it: linked,
        # and opened at run time (the X libraries for windows, libjack for JACK).
        # (What they open and read when they run: packaging/runtime-packages.)
        for package in libc6 libstdc++6 libfreetype6 libasound2 libebur128-1 libsndfile1 \
            $(sed 's/#.*//' "$here/runtime-packages"); do
            [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package"
        done

        # Each binary the package holds: stripped, for its architecture, without the build's paths.
        unpack_deb
        mapfile -t binaries < <(cd "$work/root" && find usr -type f -exec file {} + | sed -n 's/: *ELF .*//p' | sort)
        ((${#binaries[@]})) || fail "the package holds no binary"
        for binary in "${binaries[@]}"; do
            file "$work/root/$binary" | grep -q ', stripped' || fail "$binary is not stripped"
            [ "$(readelf -h "$work/root/$binary" | sed -n 's/^ *Machine: *//p')" = "${elf_machines[$arch]}" ] ||
                fail "$binary is not built for $arch"
            if grep -q -a -F "$source_dir" "$work/root/$binary"; then
                fail "$binary holds the build's path $source_dir"
            fi
        done
        "${run[@]}" "$work/root/usr/bin/liftora-render" --version | grep -qx "liftora-render $version" || fail "liftora-render --version"

        # Each LV2 zip holds one of the package's bundles, byte for byte, in its own folder; the
        # checksums name the package, the tarball and the zips, no more.
        expected_sums=("liftora_${version}_$arch.deb" "liftora-$version-linux-$machine.tar.gz")
        while IFS= read -r bundle; do
            zip_file=$("$here/lv2-zip-name.sh" "$bundle" "$version" "$machine")
            expected_sums+=("$zip_file")
            mkdir "$work/zip-$bundle"
            (cd "$work/zip-$bundle" && unzip -q "$dist/$zip_file")
            diff -r "$work/root/usr/lib/lv2/$bundle" "$work/zip-$bundle/$bundle" || fail "$zip_file's bundle differs from the package's"
            [ "$(ls "$work/zip-$bundle")" = "$bundle" ] || fail "$zip_file holds more than the bundle's folder"
        done < <(lv2_bundles)

        (cd "$dist" && sha256sum --check --strict "$sums") || fail "$sums"
        diff -u <(printf '%s\n' "${expected_sums[@]}" | sort) <(sed 's/^[0-9a-f]*  //' "$dist/$sums" | sort) ||
            fail "$sums does not list the release's files"
        ;;

    manuals)
        unpack_deb
        for page in liftora liftora-render; do
            zcat "$work/root/usr/share/man/man1/$page.1.gz" > "$work/$page.1"
            ! grep -n '@[A-Z]*@' "$work/$page.1" || fail "$page.1 holds a template's field"
            # groff -ww warns of every fault it can see; man renders it as a reader would.
            LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 "$work/$page.1" 2> "$work/groff.log"
            [ ! -s "$work/groff.log" ] || { cat "$work/groff.log" >&2; fail "$page.1 renders with warnings"; }
            MANWIDTH=80 man -l "$work/$page.1" 2>&1 > /dev/null | { ! grep .; } || fail "man -l $page.1 warns"
        done
        grep -q '^/usr/share/doc/liftora/riser-pack.json$' <(dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }') ||
            fail "the example recipe the manual names is not installed"
        # The manual is written by hand: each option --help lists must be in it, and the other way round.
        "${run[@]}" "$work/root/usr/bin/liftora-render" --help | grep -oE -- '(^| |,)--[a-z][a-z-]*' | sed 's/^[ ,]//' | sort -u > "$work/help-options"
        MANWIDTH=200 man -l "$work/liftora-render.1" 2> /dev/null | sed -n '/^OPTIONS/,/^PARAMETERS/p' |
            grep -oE -- '(^| |,)--[a-z][a-z-]*' | sed 's/^[ ,]//' | sort -u > "$work/manual-options"
        diff -u "$work/help-options" "$work/manual-options" || fail "the options of liftora-render --help and of its manual differ"
        ;;

    lintian)
        # Every tag at warning level or above fails; overrides are shown with their reasons.
        lintian --fail-on error,warning --show-overrides "$deb" | tee "$work/lintian.log"
        ;;

    metadata)
        unpack_deb
        desktop-file-validate "$work/root/usr/share/applications/audio.liftora.liftora.desktop"
        # Offline: the metainfo names a site, which a machine without a network cannot reach.
        appstreamcli validate --no-net "$work/root/usr/share/metainfo/audio.liftora.liftora.metainfo.xml"
        grep -q "<release version=\"$version\"" "$work/root/usr/share/metainfo/audio.liftora.liftora.metainfo.xml" ||
            fail "the metainfo's release is not $version"
        ;;

    lv2)
        unpack_deb
        IFS=. read -r _ minor micro <<< "$version"
        while IFS= read -r name; do
            bundle=$work/root/usr/lib/lv2/$name
            lv2_validate "$bundle"/*.ttl 2>&1 | tee "$work/validate.log"
            grep -q '^Found 0 errors' "$work/validate.log" || fail "lv2_validate found errors in $name"

            # What a host shows: the maker with a real address and page, and this version.
            LV2_PATH=$work/root/usr/lib/lv2 lv2info "$(lv2_uri "$bundle")" > "$work/info"
            grep -F -e 'Author' -e 'Bundle' "$work/info"
            grep -q 'Author: *Liftora Audio$' "$work/info" || fail "$name: no author's name"
            grep -q 'Author Email: *mailto:hello@liftora.audio$' "$work/info" || fail "$name: no author's e-mail"
            grep -q 'Author Homepage: *https://liftora.audio$' "$work/info" || fail "$name: no author's page"
            grep -q "doap:revision \"$version\"" "$bundle/dsp.ttl" || fail "$name: doap:release is not $version"
            for file in manifest.ttl dsp.ttl; do
                grep -q "lv2:minorVersion $minor ;" "$bundle/$file" && grep -q "lv2:microVersion $micro ;" "$bundle/$file" ||
                    fail "$name/$file does not give the LV2 version $minor.$micro"
            done
        done < <(lv2_bundles)
        ;;

    tarball)
        # The files the install rules stage, and the README.
        tar -xzf "$tarball" -C "$work"
        tree=$work/liftora-$version-linux-$machine
        "$here/stage.sh" archive "$build" "$work/stage"
        diff -u <(cd "$work/stage" && find . -type f | sort) <(cd "$tree" && find . -type f ! -path ./README | sort) ||
            fail "the tarball's files differ from what the install rules stage"
        for library in libc.so.6 libX11.so.6 libjack.so.0; do
            grep -q "$library" "$tree/README" || fail "the README does not name $library among the libraries needed"
        done

        # A home of its own with a folder of the user's, and a PATH without its bin folder.
        export HOME=$work/home
        unset XDG_DATA_HOME
        mkdir -p "$HOME/.local/bin"
        home_before=$(find "$HOME" | sort)
        "$tree/install.sh" > "$work/install.log"
        cat "$work/install.log"
        # Every file of the tree under lib, bin and share installed under the home, and said so;
        # the places that hosts and the shell look in checked by using them.
        sed -n 's/^installed //p' "$work/install.log" > "$work/installed"
        [ "$(wc -l < "$work/installed")" -eq "$(cd "$tree" && find lib bin share -type f | wc -l)" ] ||
            fail "install.sh did not say it installed each file of the tarball's lib, bin and share"
        while IFS= read -r file; do
            [[ "$file" == "$HOME"/* && -f "$file" ]] || fail "install.sh says it installed $file, which is not in the home"
        done < "$work/installed"
        for preset in "Liftora/Classic Sweep" "Liftora Sync/Four-Bar Build"; do
            [ -f "$HOME/.vst3/presets/Liftora Audio/$preset.vstpreset" ] || fail "the VST3 presets of ${preset%/*} are not where hosts look"
        done
        [ -f "$HOME/.local/share/man/man1/liftora-render.1.gz" ] || fail "the manual is not where man looks"
        grep -q "^Exec=$HOME/.local/bin/liftora$" "$HOME/.local/share/applications/audio.liftora.liftora.desktop" ||
            fail "the menu entry does not start the installed program"
        grep -qF "$HOME/.local/bin is not on your PATH" "$work/install.log" || fail "install.sh does not say its bin folder is not on PATH"
        "${run[@]}" "$HOME/.local/bin/liftora-render" --version | grep -qx "liftora-render $version" || fail "the installed liftora-render does not run"
        for bundle in "$tree"/lib/lv2/*.lv2; do
            LV2_PATH=$HOME/.lv2 lv2ls | grep -qxF "$(lv2_uri "$bundle")" || fail "LV2 hosts do not find the installed $(basename "$bundle")"
        done

        # Uninstalling leaves the home as it was: the folders the install made go, the user's own
        # (empty) folder stays.
        "$tree/install.sh" --uninstall | tee "$work/uninstall.log"
        for bundle in "$HOME/.vst3/Liftora.vst3" "$HOME/.vst3/LiftoraSync.vst3" "$HOME/.lv2/LiftoraSync.lv2"; do
            grep -qxF "removed   $bundle" "$work/uninstall.log" || fail "--uninstall does not say it removed $bundle"
        done
        [ "$(find "$HOME" | sort)" = "$home_before" ] || fail "--uninstall left $(comm -13 <(echo "$home_before") <(find "$HOME" | sort))"

        # Installing over an earlier install replaces it; a preset of the user's own stays through
        # an uninstall, with its folders, and nothing else does.
        "$tree/install.sh" > /dev/null
        "$tree/install.sh" > /dev/null
        presets="$HOME/.vst3/presets/Liftora Audio/Liftora"
        echo "my own" > "$presets/Mine.vstpreset"
        "$tree/install.sh" --uninstall > /dev/null
        expected=$(printf '%s\n' "$home_before" "$HOME/.vst3" "$HOME/.vst3/presets" "$HOME/.vst3/presets/Liftora Audio" \
            "$presets" "$presets/Mine.vstpreset" | sort)
        [ "$(find "$HOME" | sort)" = "$expected" ] ||
            fail "--uninstall did not leave exactly the user's preset: $(diff <(echo "$expected") <(find "$HOME" | sort))"
        ;;

    *)
        echo "usage: $0 contents|lintian|manuals|metadata|lv2|tarball BUILD_DIR DIST_DIR [ARCH]" >&2
        exit 2
        ;;
esac
echo "== $check: passed"
