// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters.h"

namespace
{
/** The table's entry of an ID, found where it is compiled: an ID the table lacks fails the build
    (at() past the end is no constant), wherever the table puts the parameter. */
constexpr const ParameterInfo& entryOf (std::string_view id)
{
    std::size_t i = 0;
    while (i < parameterTable.size() && std::string_view (parameterTable[i].id) != id)
        ++i;
    return parameterTable.at (i);
}

constexpr const ParameterInfo& noise = entryOf ("noise");
constexpr const ParameterInfo& tone = entryOf ("tone");
constexpr const ParameterInfo& mix = entryOf ("mix");
constexpr const ParameterInfo& freq = entryOf ("freq");
constexpr const ParameterInfo& width = entryOf ("width");
constexpr const ParameterInfo& peak = entryOf ("peak");
constexpr const ParameterInfo& input = entryOf ("input");
constexpr const ParameterInfo& output = entryOf ("output");
} // namespace

const juce::String noiseID { noise.id };
const juce::String noiseName { noise.name };
const juce::String toneID { tone.id };
const juce::String toneName { tone.name };
const juce::String mixID { mix.id };
const juce::String mixName { mix.name };
const juce::String freqID { freq.id };
const juce::String freqName { freq.name };
const juce::String widthID { width.id };
const juce::String widthName { width.name };
const juce::String peakID { peak.id };
const juce::String peakName { peak.name };
const juce::String inputID { input.id };
const juce::String inputName { input.name };
const juce::String outputID { output.id };
const juce::String outputName { output.name };

const ParameterInfo* findParameterInfo (const juce::String& id)
{
    for (const auto& parameter : parameterTable)
        if (id == parameter.id)
            return &parameter;
    return nullptr;
}

namespace ParameterText
{
juce::String numberFromValue (float value, int)
{
    if (static_cast<int> (value * 100.0f) == 0)
        return "0";

    return juce::String (static_cast<double> (value), 2);
}

float valueFromNumber (const juce::String& text)
{
    return text.getFloatValue();
}

// The colour letters are the tone parameter's choices.
juce::String colourFromValue (float value, int)
{
    const auto index = static_cast<int> (value);
    // Anything but a later colour's number reads as the first colour.
    return tone.choices[static_cast<size_t> (index > 0 && index < tone.numChoices() ? index : 0)];
}

float valueFromColour (const juce::String& text)
{
    for (int i = 0; i < tone.numChoices(); ++i)
        if (text == tone.choices[static_cast<size_t> (i)])
            return static_cast<float> (i);
    return 0.0f;
}
} // namespace ParameterText
