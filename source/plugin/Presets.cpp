// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets.h"

juce::String presetSlug (const Preset& preset)
{
    return juce::String (preset.name).toLowerCase().replaceCharacter (' ', '-');
}

const Preset* findPreset (const juce::String& nameOrSlug)
{
    for (const auto& preset : presetTable)
        if (nameOrSlug.equalsIgnoreCase (preset.name) || nameOrSlug.equalsIgnoreCase (presetSlug (preset)))
            return &preset;
    return nullptr;
}
