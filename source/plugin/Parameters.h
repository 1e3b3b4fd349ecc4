// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <iterator>
#include <string_view>

/** How a parameter's value reads as text: a number, or one of a few letters. */
enum class TextForm
{
    number,
    choiceLetter
};

/** How many labels a choice's list holds: those before the first nullptr. */
template <std::size_t size>
constexpr int countChoices (const std::array<const char*, size>& labels)
{
    int count = 0;
    while (count < static_cast<int> (size) && labels[static_cast<std::size_t> (count)] != nullptr)
        ++count;
    return count;
}

/** Everything known of one parameter: the plug-in's layout, the LV2 description, liftora-render's
    names and help, the tests' helpers and the benchmark all read it from here. */
struct ParameterInfo
{
    const char* id; // the key of automation and saved state: never change it
    const char* name;
    float start, end, interval, skew, defaultValue;
    TextForm textForm;
    const char* unit; // what the number counts ("dB", "Hz"), for people; empty for none
    const char* lv2Unit; // the LV2 units: term, or nullptr when LV2 has none
    bool logarithmic; // a host's control should move in octaves rather than in hertz
    std::array<const char*, 3> choices; // a choice parameter's letters for 0, 1, 2...; else nullptrs
    const char* meaning;

    constexpr int numChoices() const { return countChoices (choices); }
};

/** The eight parameters in host order, which is also the processor's index order. */
// clang-format off
inline constexpr std::array<ParameterInfo, 8> parameterTable { {
    // id        name      start    end      step   skew  default  text                    unit   LV2 unit    log    choices            meaning
    { "noise",  "Noise",  -36.0f,  0.0f,    0.01f, 1.0f, -6.0f,   TextForm::number,       "dB",  "units:db", false, {},                "level of the generated noise" },
    { "tone",   "Tone",   0.0f,    2.0f,    1.0f,  1.0f, 0.0f,    TextForm::choiceLetter, "",    nullptr,    false, { "W", "P", "B" }, "noise colour, white, pink or brown" },
    { "mix",    "Mix",    0.0f,    100.0f,  0.01f, 1.0f, 50.0f,   TextForm::number,       "%",   "units:pc", false, {},                "share of the filtered noise in the output" },
    { "freq",   "Freq",   20.0f,   20000.0f, 1.0f, 0.5f, 800.0f,  TextForm::number,       "Hz",  "units:hz", true,  {},                "centre frequency of the band-pass and the peak" },
    { "width",  "Width",  0.1f,    4.0f,    0.01f, 1.0f, 1.0f,    TextForm::number,       "Q",   nullptr,    false, {},                "quality factor (Q) of the band-pass and the peak" },
    { "peak",   "Peak",   0.0f,    24.0f,   0.01f, 1.0f, 0.0f,    TextForm::number,       "dB",  "units:db", false, {},                "gain of the peak at the centre frequency" },
    { "input",  "Input",  -24.0f,  24.0f,   0.01f, 1.0f, 0.0f,    TextForm::number,       "dB",  "units:db", false, {},                "gain before the riser" },
    { "output", "Output", -24.0f,  24.0f,   0.01f, 1.0f, 0.0f,    TextForm::number,       "dB",  "units:db", false, {},                "gain after the riser" },
} };
// clang-format on

inline constexpr std::size_t numParameters = parameterTable.size();

// The table checked where it is compiled: a mistake in a line fails the build, not a host.
namespace ParameterChecks
{
// Over any table of rows with Liftora's fields (Liftora Sync's own too).
template <typename Table>
constexpr bool rangesHoldTheirDefaults (const Table& table)
{
    for (const auto& p : table)
        if (! (p.start < p.end && p.interval > 0.0f && p.skew > 0.0f && p.start <= p.defaultValue && p.defaultValue <= p.end))
            return false;
    return true;
}

/** No two rows of `table` share an identifier or a name, and none has one of `others`' rows. */
template <typename Table, typename Others = std::array<ParameterInfo, 0>>
constexpr bool identifiersAreUnique (const Table& table, const Others& others = {})
{
    for (std::size_t i = 0; i < std::size (table); ++i)
    {
        const std::string_view id (table[i].id), name (table[i].name);

        for (std::size_t j = i + 1; j < std::size (table); ++j)
            if (id == table[j].id || name == table[j].name)
                return false;

        for (const auto& other : others)
            if (id == other.id || name == other.name)
                return false;
    }
    return true;
}

/** A choice steps through exactly its labels: from 0, by 1, to the last. */
template <typename Table>
constexpr bool choicesFitTheirRange (const Table& table)
{
    for (const auto& p : table)
        if (p.numChoices() > 0 && (p.start != 0.0f || p.end != static_cast<float> (p.numChoices() - 1) || p.interval != 1.0f))
            return false;
    return true;
}

constexpr bool lettersAreTheChoices()
{
    for (const auto& p : parameterTable)
        if ((p.textForm == TextForm::choiceLetter) != (p.numChoices() > 0))
            return false;
    return true;
}

/** A list kept beside the table names every parameter, by its `id`, in the table's order. */
template <typename List>
constexpr bool inTableOrder (const List& entries)
{
    if (std::size (entries) != parameterTable.size())
        return false;
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        if (std::string_view (entries[i].id) != std::string_view (parameterTable[i].id))
            return false;
    return true;
}
} // namespace ParameterChecks

static_assert (ParameterChecks::rangesHoldTheirDefaults (parameterTable), "every range is ordered, steps forward and holds its default");
static_assert (ParameterChecks::identifiersAreUnique (parameterTable), "identifiers and names are unique: hosts and saved states key on them");
static_assert (ParameterChecks::choicesFitTheirRange (parameterTable) && ParameterChecks::lettersAreTheChoices(), "a choice parameter steps through exactly its letters");

/** The table's entry for an identifier, or nullptr. */
const ParameterInfo* findParameterInfo (const juce::String& id);

// Parameter identifiers are the keys under which hosts store automation and under which the
// saved state keeps the values: they must never change.
extern const juce::String noiseID;
extern const juce::String noiseName;
extern const juce::String toneID;
extern const juce::String toneName;
extern const juce::String mixID;
extern const juce::String mixName;
extern const juce::String freqID;
extern const juce::String freqName;
extern const juce::String widthID;
extern const juce::String widthName;
extern const juce::String peakID;
extern const juce::String peakName;
extern const juce::String inputID;
extern const juce::String inputName;
extern const juce::String outputID;
extern const juce::String outputName;

// Text conversions handed to the parameters. They are pure and capture nothing, because hosts
// ask for texts from any thread.
namespace ParameterText
{
/** Two decimals, or "0" when the magnitude is below 0.01 (never "-0.00"). */
juce::String numberFromValue (float value, int maximumLength);

/** The leading decimal number of the text; 0 when there is none. */
float valueFromNumber (const juce::String& text);

/** "W", "P" or "B" for white, pink and brown noise. */
juce::String colourFromValue (float value, int maximumLength);

/** Exactly "W", "P" or "B"; anything else is white. */
float valueFromColour (const juce::String& text);
} // namespace ParameterText
