// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters.h"

#include <array>
#include <cstddef>
#include <string_view>

/** One of Liftora Sync's own parameters: what ParameterInfo says of Liftora's, with room for the
    labels of a choice of up to six (the rise's lengths). */
struct SyncParameterInfo
{
    const char* id; // the key of automation and saved state: never change it
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* unit; // what the number counts, for people; empty for none
    const char* lv2Unit; // the LV2 units: term, or nullptr when LV2 has none
    bool logarithmic; // a host's control should move in octaves rather than in hertz
    std::array<const char*, 6> choices; // a choice parameter's labels for 0, 1, 2...; else nullptrs
    const char* meaning;

    constexpr int numChoices() const { return countChoices (choices); }
};

namespace SyncTable
{
/** Liftora's row for an identifier; a name that is not there fails the build where it is used. */
constexpr const ParameterInfo& liftoraRow (std::string_view id)
{
    for (const auto& row : parameterTable)
        if (id == row.id)
            return row;
    throw "no such parameter in Liftora's table";
}

/** The frequencies of a rise span the range of Liftora's Freq, in the same steps. */
inline constexpr const ParameterInfo& freqRow = liftoraRow ("freq");
} // namespace SyncTable

/** The parameters Sync shares with Liftora, in Liftora's order: its very rows, so ranges, units,
    texts and defaults are Liftora's. Sync has every parameter of Liftora but Freq, which the song
    drives instead. */
inline constexpr std::array<const ParameterInfo*, 7> syncSharedRows {
    &SyncTable::liftoraRow ("noise"),
    &SyncTable::liftoraRow ("tone"),
    &SyncTable::liftoraRow ("mix"),
    &SyncTable::liftoraRow ("width"),
    &SyncTable::liftoraRow ("peak"),
    &SyncTable::liftoraRow ("input"),
    &SyncTable::liftoraRow ("output")
};

/** Sync's own parameters, in host order after the shared ones. A choice's value is its label's
    index. */
// clang-format off
inline constexpr std::array<SyncParameterInfo, 7> syncParameterTable { {
    // id          name     start    end      step   skew  default  unit    LV2 unit    log    choices                                  meaning
    { "length",   "Length", 0.0f,    5.0f,    1.0f,  1.0f, 3.0f,    "bars", nullptr,    false, { "1", "2", "4", "8", "16", "32" },     "length of the rise in bars" },
    { "startbar", "Start",  1.0f,    999.0f,  1.0f,  1.0f, 1.0f,    "bar",  nullptr,    false, {},                                    "bar the rise starts on; a repeating rise starts again every length from there" },
    { "mode",     "Mode",   0.0f,    1.0f,    1.0f,  1.0f, 0.0f,    "",     nullptr,    false, { "Repeat", "Once" },                  "whether the rise repeats every length or plays once, leaving the track untouched outside it" },
    { "from",     "From",   SyncTable::freqRow.start, SyncTable::freqRow.end, SyncTable::freqRow.interval, SyncTable::freqRow.skew,
                                                      200.0f,   "Hz",   "units:hz", true,  {},                                    "centre frequency at the start of the rise" },
    { "to",       "To",     SyncTable::freqRow.start, SyncTable::freqRow.end, SyncTable::freqRow.interval, SyncTable::freqRow.skew,
                                                      8000.0f,  "Hz",   "units:hz", true,  {},                                    "centre frequency at the end of the rise" },
    { "curve",    "Curve",  0.0f,    2.0f,    1.0f,  1.0f, 1.0f,    "",     nullptr,    false, { "Hertz", "Octaves", "Slow-fast" },  "how the frequency moves: evenly in hertz, evenly in octaves, or in octaves slowly then fast" },
    { "swell",    "Swell",  -48.0f,  0.0f,    0.01f, 1.0f, -12.0f,  "dB",   "units:db", false, {},                                    "level of the noise at the start of the rise against its end" },
} };
// clang-format on

/** The indices of Sync's own rows, for the code that reads them. */
namespace SyncRow
{
inline constexpr std::size_t length = 0, startBar = 1, mode = 2, from = 3, to = 4, curve = 5, swell = 6;
}

/** What the choices mean; the labels above are their text. */
enum class RiseMode
{
    repeat,
    once
};

enum class RiseCurve
{
    hertz,
    octaves,
    slowFast
};

// The table checked where it is compiled, by Liftora's checks and its own.
namespace SyncParameterChecks
{
constexpr bool choicesAreWhatTheCodeReads()
{
    return syncParameterTable[SyncRow::length].numChoices() == 6
           && syncParameterTable[SyncRow::mode].numChoices() == 2
           && syncParameterTable[SyncRow::curve].numChoices() == 3
           && std::string_view (syncParameterTable[SyncRow::startBar].id) == "startbar"
           && std::string_view (syncParameterTable[SyncRow::swell].id) == "swell";
}
} // namespace SyncParameterChecks

static_assert (ParameterChecks::rangesHoldTheirDefaults (syncParameterTable), "every range is ordered, steps forward and holds its default");
// Not Liftora's either, Freq included: a state or a preset must never mix the two up.
static_assert (ParameterChecks::identifiersAreUnique (syncParameterTable, parameterTable), "identifiers and names are unique, Liftora's included");
static_assert (ParameterChecks::choicesFitTheirRange (syncParameterTable), "a choice parameter steps through exactly its labels");
static_assert (SyncParameterChecks::choicesAreWhatTheCodeReads(), "SyncRow and the choices' enums follow the table");
