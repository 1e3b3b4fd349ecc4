#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the files make-packages.sh wrote, one aspect per call (the test suite runs each):
#   packaging/check-packages.sh contents|lintian|manuals|metadata|lv2|tarball DIST_DIR VERSION SOURCE_DIR [ARCH]
#
# ARCH is the packages' Debian architecture: amd64 (the default) or arm64, whose programs run under
# Debian's user-mode emulator (cmake/aarch64-run.sh).
#
#   contents  the .deb's files, control fields and stripped binaries, no build paths, SHA256SUMS
#   manuals   both manuals render without a warning, and liftora-render's names every option
#   lintian   lintian finds no error and no warning
#   metadata  desktop-file-validate and appstreamcli accept the menu entry and the metainfo
#   lv2       lv2_validate finds no error in the installed bundle, which names its maker and version
#   tarball   install.sh installs into a fresh home, says so, and --uninstall leaves nothing
set -euo pipefail

check=$1
dist=$(cd "$2" && pwd)
version=$3
source_dir=$4
arch=${5:-amd64}

case "$arch" in
    amd64) machine=x86_64 sums=SHA256SUMS run=() ;;
    arm64) machine=aarch64 sums=SHA256SUMS-arm64 run=("$source_dir/cmake/aarch64-run.sh") ;;
    *) echo "check-packages.sh: no architecture $arch (amd64, arm64)" >&2; exit 2 ;;
esac
deb=$dist/liftora_${version}_$arch.deb
tarball=$dist/liftora-$version-linux-$machine.tar.gz
lv2_zip=$dist/liftora-$version-linux-$machine-lv2.zip
declare -A elf_machines=([amd64]="Advanced Micro Devices X86-64" [arm64]=AArch64)
uri=https://liftora.audio/plugins/liftora

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

unpack_deb() {
    dpkg-deb -x "$deb" "$work/root"
}

case "$check" in
    contents)
        # Exactly these files, so that nothing is missing and nothing of the build slips in.
        # The name is everything after the fifth column: preset files have spaces in theirs.
        dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +\./, ""); print }' | sort > "$work/files"
        cat > "$work/expected" << EOF
/usr/bin/liftora
/usr/bin/liftora-render
/usr/lib/lv2/Liftora.lv2/dsp.ttl
/usr/lib/lv2/Liftora.lv2/libLiftora.so
/usr/lib/lv2/Liftora.lv2/manifest.ttl
/usr/lib/lv2/Liftora.lv2/presets.ttl
/usr/lib/lv2/Liftora.lv2/ui.ttl
/usr/lib/vst3/Liftora.vst3/Contents/$machine-linux/Liftora.so
/usr/share/applications/audio.liftora.liftora.desktop
/usr/share/doc/liftora/changelog.gz
/usr/share/doc/liftora/copyright
/usr/share/doc/liftora/riser-pack.json
/usr/share/icons/hicolor/scalable/apps/audio.liftora.liftora.svg
/usr/share/man/man1/liftora-render.1.gz
/usr/share/man/man1/liftora.1.gz
/usr/share/metainfo/audio.liftora.liftora.metainfo.xml
/usr/share/vst3/presets/Liftora Audio/Liftora/Airy Bed.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Bright Sizzle.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Brown Rumble.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Classic Sweep.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Dark Swell.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Peak Scream.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Pink Lift.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Pink Whistle.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Resonant Whistle.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Under the Mix.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/White Wash.vstpreset
/usr/share/vst3/presets/Liftora Audio/Liftora/Wind Tunnel.vstpreset
EOF
        diff -u "$work/expected" "$work/files" || fail "the package's files differ from the expected list"

        [ "$(dpkg-deb -f "$deb" Package)" = liftora ] || fail "package name"
        [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
        [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
        depends=$(dpkg-deb -f "$deb" Depends)
        echo "Depends: $depends"
        # The libraries the binaries load, each found in the package that provides it: linked,
        # and opened at run time (the X libraries for windows, libjack for JACK).
        for package in libc6 libstdc++6 libfreetype6 libasound2 libebur128-1 libsndfile1 \
            libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2 libxss1 libjack-jackd2-0; do
            [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] || fail "Depends lacks $package"
        done

        unpack_deb
        for binary in usr/bin/liftora usr/bin/liftora-render usr/lib/lv2/Liftora.lv2/libLiftora.so \
            usr/lib/vst3/Liftora.vst3/Contents/$machine-linux/Liftora.so; do
            file "$work/root/$binary" | grep -q ', stripped' || fail "$binary is not stripped"
            [ "$(readelf -h "$work/root/$binary" | sed -n 's/^ *Machine: *//p')" = "${elf_machines[$arch]}" ] ||
                fail "$binary is not built for $arch"
            if grep -q -a -F "$source_dir" "$work/root/$binary"; then
                fail "$binary holds the build's path $source_dir"
            fi
        done
        "${run[@]}" "$work/root/usr/bin/liftora-render" --version | grep -qx "liftora-render $version" || fail "liftora-render --version"

        # The LV2 zip holds the package's bundle, byte for byte, in its own folder.
        mkdir "$work/zip"
        (cd "$work/zip" && unzip -q "$lv2_zip")
        diff -r "$work/root/usr/lib/lv2/Liftora.lv2" "$work/zip/Liftora.lv2" || fail "the LV2 zip's bundle differs from the package's"
        [ "$(ls "$work/zip")" = Liftora.lv2 ] || fail "the LV2 zip holds more than the bundle's folder"

        (cd "$dist" && sha256sum --check --strict "$sums") || fail "$sums"
        ;;

    manuals)
        unpack_deb
        for page in liftora liftora-render; do
            zcat "$work/root/usr/share/man/man1/$page.1.gz" > "$work/$page.1"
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
        bundle=$work/root/usr/lib/lv2/Liftora.lv2
        lv2_validate "$bundle"/*.ttl 2>&1 | tee "$work/validate.log"
        grep -q '^Found 0 errors' "$work/validate.log" || fail "lv2_validate found errors"

        # What a host shows: the maker with a real address and page, and this version.
        LV2_PATH=$work/root/usr/lib/lv2 lv2info "$uri" > "$work/info"
        grep -F -e 'Author' -e 'Bundle' "$work/info"
        grep -q 'Author: *Liftora Audio$' "$work/info" || fail "no author's name"
        grep -q 'Author Email: *mailto:hello@liftora.audio$' "$work/info" || fail "no author's e-mail"
        grep -q 'Author Homepage: *https://liftora.audio$' "$work/info" || fail "no author's page"
        grep -q "doap:revision \"$version\"" "$bundle/dsp.ttl" || fail "doap:release is not $version"
        IFS=. read -r _ minor micro <<< "$version"
        for file in manifest.ttl dsp.ttl; do
            grep -q "lv2:minorVersion $minor ;" "$bundle/$file" && grep -q "lv2:microVersion $micro ;" "$bundle/$file" ||
                fail "$file does not give the LV2 version $minor.$micro"
        done
        ;;

    tarball)
        tar -xzf "$tarball" -C "$work"
        tree=$work/liftora-$version-linux-$machine
        for file in LICENSE COPYRIGHT README install.sh Liftora.lv2/libLiftora.so Liftora.lv2/presets.ttl Liftora.vst3/Contents/$machine-linux/Liftora.so \
            bin/liftora bin/liftora-render man/man1/liftora.1 man/man1/liftora-render.1 "vst3-presets/Classic Sweep.vstpreset" \
            share/doc/liftora/riser-pack.json; do
            [ -e "$tree/$file" ] || fail "the tarball lacks $file"
        done
        for library in libc.so.6 libX11.so.6 libjack.so.0; do
            grep -q "$library" "$tree/README" || fail "the README does not name $library among the libraries needed"
        done

        # A home of its own, and a PATH without its bin folder.
        export HOME=$work/home
        unset XDG_DATA_HOME
        mkdir -p "$HOME"
        "$tree/install.sh" > "$work/install.log"
        cat "$work/install.log"
        for installed in .lv2/Liftora.lv2/manifest.ttl .vst3/Liftora.vst3/Contents/$machine-linux/Liftora.so .local/bin/liftora \
            .local/bin/liftora-render .local/share/man/man1/liftora-render.1 .local/share/applications/audio.liftora.liftora.desktop \
            .local/share/doc/liftora/riser-pack.json \
            ".vst3/presets/Liftora Audio/Liftora/Classic Sweep.vstpreset"; do
            [ -e "$HOME/$installed" ] || fail "install.sh did not install ~/$installed"
        done
        grep -q "^installed $HOME/.lv2/Liftora.lv2$" "$work/install.log" || fail "install.sh does not say what it installed"
        grep -q "^Exec=$HOME/.local/bin/liftora$" "$HOME/.local/share/applications/audio.liftora.liftora.desktop" ||
            fail "the menu entry does not start the installed program"
        "${run[@]}" "$HOME/.local/bin/liftora-render" --version | grep -qx "liftora-render $version" || fail "the installed liftora-render does not run"
        LV2_PATH=$HOME/.lv2 lv2ls | grep -qx "$uri" || fail "LV2 hosts do not find the installed bundle"

        # Installing over an earlier install replaces it; a preset of the user's own stays through
        # an uninstall, with its folder.
        "$tree/install.sh" > /dev/null
        mine="$HOME/.vst3/presets/Liftora Audio/Liftora/Mine.vstpreset"
        echo "my own" > "$mine"

        "$tree/install.sh" --uninstall | tee "$work/uninstall.log"
        grep -q "^removed   $HOME/.vst3/Liftora.vst3$" "$work/uninstall.log" || fail "--uninstall does not say what it removed"
        left=$(find "$HOME" -not -type d)
        [ "$left" = "$mine" ] || fail "--uninstall left $left, or removed the user's own preset"
        rm "$mine"
        "$tree/install.sh" > /dev/null
        "$tree/install.sh" --uninstall > /dev/null
        left=$(find "$HOME" -mindepth 1 \( -not -type d -o -path "*/presets/*" \))
        [ -z "$left" ] || fail "--uninstall left $left"
        ;;

    *)
        echo "usage: $0 contents|lintian|manuals|metadata|lv2|tarball DIST_DIR VERSION SOURCE_DIR [ARCH]" >&2
        exit 2
        ;;
esac
echo "== $check: passed"
