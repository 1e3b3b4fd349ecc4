#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Proves the Debian package on a clean system: a minimal Debian 12 (debootstrap's minbase) in a
# temporary folder, from the Debian mirror this machine's apt uses. There apt installs the package
# and what it depends on; every library the binaries load or open is found; liftora without a
# display says why in one line; liftora-render renders a riser with the spectrogram's labels;
# lv2ls lists both plug-ins (Liftora and Liftora Sync); the host test programs, Liftora's and Liftora
# Sync's, load each plug-in's installed VST3 and LV2 and its installed presets; and removing the
# package, installing and removing it once more leave the system as the first removal did, with no
# file of Liftora's anywhere.
#   packaging/check-clean-root.sh DIST_DIR HOST_TEST_PROGRAM SYNC_HOST_TEST_PROGRAM
# Needs root, debootstrap and the network to the mirror; takes a few minutes.
set -euo pipefail

dist=$(cd "$1" && pwd)
host_tests=$(realpath "$2")
sync_host_tests=$(realpath "$3")
uris=(https://liftora.audio/plugins/liftora https://liftora.audio/plugins/liftora-sync)

[ "$(id -u)" -eq 0 ] || { echo "check-clean-root.sh: debootstrap and chroot need root" >&2; exit 1; }
debs=("$dist"/liftora_*_amd64.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check-clean-root.sh: not one liftora_*_amd64.deb in $dist" >&2; exit 1; }
deb=${debs[0]}

# The mirror that serves Debian 12 here: a deb line for bookworm, or a deb822 stanza whose suites
# include bookworm.
mirror=$( {
    grep -h -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null |
        awk '$1 == "deb" && $3 == "bookworm" { print $2 }'
    cat /etc/apt/sources.list.d/*.sources 2> /dev/null |
        awk 'BEGIN { RS = "" } /Suites:[^\n]*bookworm([ \t\n]|$)/ && /Types:[^\n]*deb([ \t\n]|$)/ {
            n = split($0, lines, "\n")
            for (i = 1; i <= n; i++) if (lines[i] ~ /^URIs:/) { split(lines[i], words, /[ \t]+/); print words[2] }
        }'
} | head -n 1)
[ -n "$mirror" ] || { echo "check-clean-root.sh: no Debian 12 mirror in /etc/apt/sources.list*" >&2; exit 1; }

root=$(mktemp -d /var/tmp/liftora-clean-root.XXXXXX)
chmod 0755 "$root" # the root of a system: apt's own user reads its cache there
cleanup() {
    mountpoint -q "$root/proc" && umount "$root/proc"
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT

step() {
    echo "== $*"
}

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# dpkg under apt without a terminal of its own (the root has no /dev/pts).
apt_get() {
    in_root apt-get -o Dpkg::Use-Pty=0 "$@"
}

# Everything but what apt, dpkg and the logs keep for themselves, and this check's own files.
list_files() {
    (cd "$root" && find . -xdev \( -path ./proc -o -path ./tmp -o -path ./var/log -o -path ./var/cache \
        -o -path ./var/lib/apt -o -path ./var/lib/dpkg \) -prune -o -print | sort)
}

step "debootstrap --variant=minbase bookworm from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" > "$root.debootstrap.log" 2>&1 ||
    { cat "$root.debootstrap.log"; rm -f "$root.debootstrap.log"; exit 1; }
rm -f "$root.debootstrap.log"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
cp "$deb" "$host_tests" "$sync_host_tests" "$root/tmp/"
deb_in_root=/tmp/$(basename "$deb")

apt_get update -q > /dev/null
in_root dpkg-query -W -f '${Package}\n' | sort > "$root/tmp/before"

step "apt-get install $deb_in_root"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
apt_get install -y "$deb_in_root" | tee "$root/tmp/install.log" | sed -n '/NEW packages/,/^[0-9]* upgraded/p'
in_root dpkg-query -W -f '${Package}\n' | sort > "$root/tmp/after"
new_packages=$(comm -13 "$root/tmp/before" "$root/tmp/after" | tr '\n' ' ')
echo "newly installed: $new_packages"
# Of alternatives ("a | b") the first, which apt installs when none is there.
depends=$(dpkg-deb -f "$deb" Depends | sed 's/ ([^)]*)//g; s/ | [^,]*//g; s/,/ /g')
for package in $depends; do
    [[ " $new_packages " == *" $package "* ]] || grep -qx "$package" "$root/tmp/before" ||
        { echo "FAIL: $package, a dependency, was not installed" >&2; exit 1; }
done

step "every library the binaries load is there"
# (The package's binaries: its files that are ELF objects.)
mapfile -t binaries < <(in_root dpkg -L liftora | while IFS= read -r path; do
    [ ! -f "$root$path" ] || [ "$(head -c 4 "$root$path" | od -An -c | tr -d ' ')" != '177ELF' ] || echo "$path"
done)
((${#binaries[@]})) || { echo "FAIL: the package holds no binary" >&2; exit 1; }
for binary in "${binaries[@]}"; do
    if in_root ldd "$binary" | grep 'not found'; then
        echo "FAIL: $binary needs a library the package's dependencies do not bring" >&2
        exit 1
    fi
done
echo "ldd finds every library of ${binaries[*]}"
# ... and every library they open themselves when they run (X for windows, libjack for JACK).
in_root ldconfig -p > "$root/tmp/libraries"
for soname in $(grep -aohE 'lib(X[a-z]*|X11|jack)\.so\.[0-9]+' "${binaries[@]/#/$root}" | sort -u); do
    grep -q "^[[:space:]]*$soname " "$root/tmp/libraries" ||
        { echo "FAIL: the binaries open $soname, which the package's dependencies do not bring" >&2; exit 1; }
    echo "found $soname"
done

step "liftora without a display says so in one line"
set +e
in_root env -u DISPLAY liftora > "$root/tmp/liftora.out" 2>&1
status=$?
set -e
cat "$root/tmp/liftora.out"
[ "$status" -eq 1 ] && [ "$(cat "$root/tmp/liftora.out")" = "liftora: cannot open a window: no X display (DISPLAY is not set)" ] ||
    { echo "FAIL: liftora without a display exited with $status" >&2; exit 1; }

step "liftora-render renders a riser"
in_root liftora-render --bars 2 --bpm 128 --set tone=P --set mix=100 --sweep freq=200:3000:exp --seed 1 \
    -o /tmp/riser.wav --spectrogram /tmp/riser.png
[ -s "$root/tmp/riser.wav" ] && [ -s "$root/tmp/riser.png" ] || { echo "FAIL: no riser written" >&2; exit 1; }
# The spectrogram's labels are drawn: without a font folder (JUCE_FONT_PATH) the picture differs.
in_root env JUCE_FONT_PATH=/nonexistent liftora-render --bars 2 --bpm 128 --set tone=P --set mix=100 \
    --sweep freq=200:3000:exp --seed 1 -o /tmp/riser.wav --spectrogram /tmp/unlabelled.png
! cmp -s "$root/tmp/riser.png" "$root/tmp/unlabelled.png" ||
    { echo "FAIL: the spectrogram has no labels: the package's dependencies bring no font JUCE finds" >&2; exit 1; }
echo "the spectrogram has its labels"

step "lv2ls lists ${uris[*]}"
apt_get install -y -q --no-install-recommends lilv-utils > /dev/null
in_root lv2ls > "$root/tmp/lv2ls"
for uri in "${uris[@]}"; do
    grep -x "$uri" "$root/tmp/lv2ls" || { echo "FAIL: lv2ls does not list $uri" >&2; exit 1; }
done

# A host test program of the build, run in the root with the installed files named in its
# environment (VARIABLE=VALUE...). Its exit status passes a test it skips: that fails here.
run_host_tests() {
    local program=/tmp/$(basename "$1")
    shift
    in_root env "$@" "$program" --gtest_brief=1 | tee "$root/tmp/host-tests.out"
    ! grep -q '^\[  SKIPPED \]' "$root/tmp/host-tests.out" || { echo "FAIL: $program skipped tests" >&2; exit 1; }
}

step "the host test programs load the installed VST3 and LV2 of each plug-in, and its installed presets"
run_host_tests "$host_tests" LIFTORA_VST3_BUNDLE=/usr/lib/vst3/Liftora.vst3 LIFTORA_LV2_BUNDLE=/usr/lib/lv2/Liftora.lv2 \
    LIFTORA_VST3_PRESETS="/usr/share/vst3/presets/Liftora Audio/Liftora"
run_host_tests "$sync_host_tests" LIFTORA_SYNC_VST3_BUNDLE=/usr/lib/vst3/LiftoraSync.vst3 \
    LIFTORA_SYNC_LV2_BUNDLE=/usr/lib/lv2/LiftoraSync.lv2 LIFTORA_SYNC_VST3_PRESETS="/usr/share/vst3/presets/Liftora Audio/Liftora Sync"

step "dpkg -r liftora, then install and remove it once more"
in_root dpkg -L liftora > "$root/tmp/package-files"
in_root dpkg -r liftora
list_files > "$root/tmp/removed-once"
in_root dpkg -i "$deb_in_root" > /dev/null
in_root dpkg -r liftora > /dev/null
list_files > "$root/tmp/removed-twice"
diff -u "$root/tmp/removed-once" "$root/tmp/removed-twice" || { echo "FAIL: installing and removing left the above" >&2; exit 1; }
while read -r path; do
    if [ "$path" != / ] && [ ! -d "$root$path" ] && [ -e "$root$path" ]; then
        echo "FAIL: $path is left after dpkg -r" >&2
        exit 1
    fi
done < "$root/tmp/package-files"
if grep -i liftora "$root/tmp/removed-twice"; then
    echo "FAIL: files of Liftora's are left after dpkg -r" >&2
    exit 1
fi
status=$(in_root dpkg-query -W -f '${db:Status-Status}' liftora 2> /dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || { echo "FAIL: dpkg still has liftora as $status" >&2; exit 1; }
echo "nothing of liftora's is left"
step "clean-root check passed"
