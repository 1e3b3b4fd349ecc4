#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The name of an LV2 bundle's zip, for make-packages.sh, which writes it, and check-packages.sh:
#   packaging/lv2-zip-name.sh BUNDLE VERSION MACHINE
# Liftora.lv2 1.2.0 x86_64 gives liftora-1.2.0-linux-x86_64-lv2.zip, LiftoraSync.lv2 gives
# liftora-sync-1.2.0-linux-x86_64-lv2.zip.
set -eu
name=$(basename "$1" .lv2 | sed 's/\([a-z0-9]\)\([A-Z]\)/\1-\2/g' | tr '[:upper:]' '[:lower:]')
echo "$name-$2-linux-$3-lv2.zip"
