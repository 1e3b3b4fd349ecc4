#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Stages what a release file holds, where cmake/LiftoraInstall.cmake's rules put it:
#   packaging/stage.sh deb|archive BUILD_DIR FOLDER
# deb: the Debian package's tree, /usr inside FOLDER; archive: a tarball's or the Windows zip's
# folder, which is also what ./liftora.sh run installs from. FOLDER is emptied first.
set -euo pipefail
case "${1:-}" in
    deb) components=(plugins programs debian) ;;
    archive) components=(plugins programs archive) ;;
    *) echo "usage: $0 deb|archive BUILD_DIR FOLDER" >&2; exit 2 ;;
esac
build=$2
rm -rf "$3"
mkdir -p "$3"
folder=$(cd "$3" && pwd)
for component in "${components[@]}"; do
    if [ "$1" = deb ]; then
        DESTDIR=$folder cmake --install "$build" --prefix /usr --component "$component" > /dev/null
    else
        cmake --install "$build" --prefix "$folder" --component "$component" > /dev/null
    fi
done
