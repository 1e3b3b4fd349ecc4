// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Presets.h"
#include "SyncParameters.h"

#include <array>
#include <cstddef>
#include <string_view>

/** A starting point for Liftora Sync: the sound of one of Liftora's factory presets (its noise,
    band and levels: every shared row but Freq, which the song drives) and a rise of Sync's own.
    Hosts read the bank from files made from this table at build time (LV2 presets in the bundle,
    VST3 .vstpreset files). */
struct SyncPreset
{
    const char* name; // as hosts list it; its lower-case, hyphenated form names its LV2 URI
    const char* description; // one line
    const char* sound; // the name of the Liftora preset whose shared rows it takes
    std::array<float, syncParameterTable.size()> own; // in syncParameterTable's order
};

/** The factory bank. Lengths are the Length choice's index (0 = 1 bar ... 5 = 32 bars); Mode 0
    repeats, 1 plays once; Curve 0 is hertz, 1 octaves, 2 slow-fast. From and To are the sound's
    sweep range (the manual's presets table), falling for the fall. A swell only lowers the noise
    of the sound it takes, which stays under 0 dBFS over any sweep. */
// clang-format off
inline constexpr std::array<SyncPreset, 8> syncPresetTable { {
    //                                                                                                                          length start mode from      to        curve swell
    { "Bar Whoosh",        "A bright whoosh again every bar, for fills",                              "White Wash",       { 0.0f, 1.0f, 0.0f, 300.0f,  5000.0f, 1.0f, -6.0f } },
    { "Two-Bar Sizzle",    "A hi-hat-like sizzle opening up every two bars",                          "Bright Sizzle",    { 1.0f, 1.0f, 0.0f, 1500.0f, 5000.0f, 0.0f, -12.0f } },
    { "Four-Bar Build",    "The classic sweep over four bars, again every four, fast at the end",     "Classic Sweep",    { 2.0f, 1.0f, 0.0f, 200.0f,  3000.0f, 2.0f, -12.0f } },
    { "Eight-Bar Lift",    "A polite pink lift over eight bars, once, from Start",                    "Pink Lift",        { 3.0f, 1.0f, 1.0f, 200.0f,  2500.0f, 1.0f, -18.0f } },
    { "Eight-Bar Fall",    "A warm brown swell falling over eight bars, once: after the drop",        "Dark Swell",       { 3.0f, 1.0f, 1.0f, 1500.0f, 100.0f,  1.0f, 0.0f } },
    { "Sixteen-Bar Climb", "A whistling band climbing over sixteen bars, once, swelling from quiet",   "Resonant Whistle", { 4.0f, 1.0f, 1.0f, 300.0f,  5000.0f, 2.0f, -24.0f } },
    { "Scream Finale",     "A resonant peak screaming up over the last four bars, once, into the drop", "Peak Scream",    { 2.0f, 1.0f, 1.0f, 400.0f,  5000.0f, 2.0f, -12.0f } },
    { "Breakdown Swell",   "Airy noise growing out of silence over thirty-two bars, once",            "Airy Bed",         { 5.0f, 1.0f, 1.0f, 300.0f,  3000.0f, 1.0f, -48.0f } },
} };
// clang-format on

namespace SyncPresetChecks
{
/** Liftora's preset of that name; a name that is not there fails the build where it is used. */
constexpr const Preset& liftoraPreset (std::string_view name)
{
    for (const auto& preset : presetTable)
        if (name == preset.name)
            return preset;
    throw "no such preset in Liftora's table";
}

/** The index of a shared row in Liftora's table. */
constexpr std::size_t liftoraIndex (const ParameterInfo& row)
{
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        if (&parameterTable[i] == &row)
            return i;
    throw "a shared row that is not Liftora's";
}
} // namespace SyncPresetChecks

/** Every parameter's value in the processor's host order: the shared rows, then Sync's own. */
constexpr std::array<float, syncSharedRows.size() + syncParameterTable.size()> syncPresetValues (const SyncPreset& preset)
{
    std::array<float, syncSharedRows.size() + syncParameterTable.size()> values {};
    const auto& sound = SyncPresetChecks::liftoraPreset (preset.sound);
    for (std::size_t i = 0; i < syncSharedRows.size(); ++i)
        values[i] = sound.values[SyncPresetChecks::liftoraIndex (*syncSharedRows[i])];
    for (std::size_t i = 0; i < syncParameterTable.size(); ++i)
        values[syncSharedRows.size() + i] = preset.own[i];
    return values;
}

namespace SyncPresetChecks
{
constexpr bool ownValuesFit()
{
    for (const auto& preset : syncPresetTable)
        for (std::size_t i = 0; i < syncParameterTable.size(); ++i)
        {
            const auto& row = syncParameterTable[i];
            const auto value = preset.own[i];
            if (! (value >= row.start && value <= row.end))
                return false;
            // Choices and bars take whole numbers only.
            if (row.interval == 1.0f && value != static_cast<float> (static_cast<int> (value)))
                return false;
        }
    return true;
}

constexpr bool soundsAreLiftoras()
{
    for (const auto& preset : syncPresetTable)
        syncPresetValues (preset); // fails to compile for a sound that is not in presetTable
    return true;
}

constexpr bool namesAreUnique()
{
    for (std::size_t i = 0; i < syncPresetTable.size(); ++i)
        for (std::size_t j = i + 1; j < syncPresetTable.size(); ++j)
            if (std::string_view (syncPresetTable[i].name) == std::string_view (syncPresetTable[j].name))
                return false;
    return true;
}

// Each is a rise of its own: no two share length, start, mode, ends and curve.
constexpr bool risesDiffer()
{
    for (std::size_t i = 0; i < syncPresetTable.size(); ++i)
        for (std::size_t j = i + 1; j < syncPresetTable.size(); ++j)
        {
            auto same = true;
            for (std::size_t k = 0; k < syncParameterTable.size(); ++k)
                same = same && (k == SyncRow::swell || syncPresetTable[i].own[k] == syncPresetTable[j].own[k]);
            if (same)
                return false;
        }
    return true;
}
} // namespace SyncPresetChecks

static_assert (SyncPresetChecks::ownValuesFit(), "every preset value lies in its parameter's range, whole where the parameter steps by one");
static_assert (SyncPresetChecks::soundsAreLiftoras(), "every preset's sound is one of Liftora's presets");
static_assert (SyncPresetChecks::namesAreUnique(), "preset names are unique");
static_assert (SyncPresetChecks::risesDiffer(), "no two presets make the same rise");
