// SPDX-License-Identifier: GPL-3.0-or-later
// liftora-sync-presets DIR: writes Liftora Sync's factory bank as VST3 preset files
// (Vst3PresetFiles.h).

#include "SyncPresets.h"
#include "SyncProcessor.h"
#include "Vst3PresetFiles.h"

int main (int argc, char* argv[])
{
    return Vst3PresetFiles::writeBank<LiftoraSyncProcessor> (argc, argv, "liftora-sync-presets", syncPresetTable);
}
