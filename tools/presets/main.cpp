// SPDX-License-Identifier: GPL-3.0-or-later
// liftora-presets DIR: writes Liftora's factory bank as VST3 preset files (Vst3PresetFiles.h).

#include "PluginProcessor.h"
#include "Presets.h"
#include "Vst3PresetFiles.h"

int main (int argc, char* argv[])
{
    return Vst3PresetFiles::writeBank<LiftoraAudioProcessor> (argc, argv, "liftora-presets", presetTable);
}
