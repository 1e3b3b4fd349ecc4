// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets.h"

// Lower-cases preset names and hyphenates their spaces to form slugs, and finds a table entry by
// either form.
juce::String presetSlug (const char* presetName)
{
    return juce::String (presetName).toLowerCase().replaceCharacter (' ', '-');
}

juce::String presetSlug (const Preset& preset) { return presetSlug (preset.name); }

const Preset* findPreset (const juce::String& nameOrSlug)
{
    // Iterating by reference matters: the returned address must point into the static table, not
    // at a loop copy.
    for (const auto& preset : presetTable)
        if (nameOrSlug.equalsIgnoreCase (preset.name) || nameOrSlug.equalsIgnoreCase (presetSlug (preset)))
            return &preset;
    return nullptr;
}
