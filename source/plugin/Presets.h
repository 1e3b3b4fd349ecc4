// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters.h"

#include <array>
#include <string_view>

/** A named starting point: a complete setting of the eight parameters. Hosts read the bank from
    files made from this table at build time (LV2 presets in the bundle, VST3 .vstpreset files);
    liftora-render reads it directly. The plug-in's one program stays as it is. */
struct Preset
{
    const char* name; // as hosts list it; its lower-case, hyphenated form names its files and URI
    const char* description; // one line
    std::array<float, numParameters> values; // in parameterTable's order
};

/** The factory bank. Over a full 20 Hz to 20 kHz sweep of freq, none goes past 0 dBFS on its own
    noise; each sounds different from every other (the manual: their loudness and their spectrograms). */
// clang-format off
inline constexpr std::array<Preset, 12> presetTable { {
    //                                                                                          noise  tone  mix    freq     width  peak   input  output
    { "Pink Lift",        "A soft pink-noise lift that sits politely over the track",         { -12.0f, 1.0f, 50.0f,  400.0f,  0.7f,  4.0f,  0.0f, 12.0f } },
    { "White Wash",       "Broad, bright white noise that washes over everything",            {  -6.0f, 0.0f, 100.0f, 2000.0f, 0.3f,  2.0f,  0.0f, -3.0f } },
    { "Brown Rumble",     "Heavy brown noise for a build that starts in the floor",           {  -6.0f, 2.0f, 80.0f,  120.0f,  1.2f,  8.0f,  0.0f, -4.0f } },
    { "Resonant Whistle", "A narrow white band that whistles as it climbs",                   { -12.0f, 0.0f, 100.0f, 1500.0f, 4.0f,  18.0f, 0.0f, 0.0f } },
    { "Airy Bed",         "Wide, airy pink noise to lay under a breakdown",                   {  -3.0f, 1.0f, 70.0f,  8000.0f, 0.15f, 0.0f,  0.0f, 6.0f } },
    { "Under the Mix",    "A subtle blend that lifts a full mix without covering it",         { -12.0f, 1.0f, 30.0f,  1000.0f, 0.8f,  3.0f,  0.0f, 10.0f } },
    { "Peak Scream",      "A hard resonant peak that screams at the top of the sweep",        {  -3.0f, 0.0f, 100.0f, 3000.0f, 3.0f,  24.0f, 0.0f, -12.0f } },
    { "Dark Swell",       "A warm brown swell for slower builds",                             {  -9.0f, 2.0f, 70.0f,  300.0f,  0.5f,  6.0f,  0.0f, 0.0f } },
    { "Bright Sizzle",    "Sizzling white highs, like a hi-hat opening up",                   { -12.0f, 0.0f, 70.0f,  10000.0f, 1.5f, 9.0f,  0.0f, 4.0f } },
    { "Classic Sweep",    "Pink noise with a 9 dB peak, the riser of the README's demo",      {  -6.0f, 1.0f, 100.0f, 800.0f,  1.0f,  9.0f,  0.0f, 0.0f } },
    { "Pink Whistle",     "A resonant pink band, softer than the white whistle",              {  -6.0f, 1.0f, 100.0f, 1200.0f, 3.5f,  15.0f, 0.0f, 0.0f } },
    { "Wind Tunnel",      "Brown noise through a wide band: wind rushing past",               {  -3.0f, 2.0f, 100.0f, 600.0f,  0.25f, 3.0f,  0.0f, -6.0f } },
} };
// clang-format on

namespace PresetChecks
{
constexpr bool inRange (const Preset& preset)
{
    for (std::size_t i = 0; i < numParameters; ++i)
        if (! (preset.values[i] >= parameterTable[i].start && preset.values[i] <= parameterTable[i].end))
            return false;
    return true;
}

constexpr bool allInRange()
{
    for (const auto& preset : presetTable)
        if (! inRange (preset))
            return false;
    return true;
}

constexpr bool namesAreUnique()
{
    for (std::size_t i = 0; i < presetTable.size(); ++i)
        for (std::size_t j = i + 1; j < presetTable.size(); ++j)
            if (std::string_view (presetTable[i].name) == std::string_view (presetTable[j].name))
                return false;
    return true;
}

// A choice parameter (the colour) takes whole numbers only.
constexpr bool choicesAreWhole()
{
    for (const auto& preset : presetTable)
        for (std::size_t i = 0; i < numParameters; ++i)
            if (parameterTable[i].textForm == TextForm::choiceLetter && preset.values[i] != static_cast<float> (static_cast<int> (preset.values[i])))
                return false;
    return true;
}
} // namespace PresetChecks

static_assert (PresetChecks::allInRange(), "every preset value lies in its parameter's range");
static_assert (PresetChecks::namesAreUnique(), "preset names are unique");
static_assert (PresetChecks::choicesAreWhole(), "a preset's colour is one of the letters");

/** "Resonant Whistle" -> "resonant-whistle": the name as file names and URIs hold it. */
juce::String presetSlug (const char* presetName);
juce::String presetSlug (const Preset& preset);

/** The preset of that name or slug, any case; nullptr when there is none. */
const Preset* findPreset (const juce::String& nameOrSlug);
