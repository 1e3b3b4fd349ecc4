// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters.h"

const juce::String noiseID { parameterTable[0].id };
const juce::String noiseName { parameterTable[0].name };
const juce::String toneID { parameterTable[1].id };
const juce::String toneName { parameterTable[1].name };
const juce::String mixID { parameterTable[2].id };
const juce::String mixName { parameterTable[2].name };
const juce::String freqID { parameterTable[3].id };
const juce::String freqName { parameterTable[3].name };
const juce::String widthID { parameterTable[4].id };
const juce::String widthName { parameterTable[4].name };
const juce::String peakID { parameterTable[5].id };
const juce::String peakName { parameterTable[5].name };
const juce::String inputID { parameterTable[6].id };
const juce::String inputName { parameterTable[6].name };
const juce::String outputID { parameterTable[7].id };
const juce::String outputName { parameterTable[7].name };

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

constexpr bool sameText (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
    {
        ++a;
        ++b;
    }
    return *a == *b;
}

constexpr const ParameterInfo& tone = parameterTable[1];
static_assert (sameText (tone.id, "tone"), "the colour letters are the tone parameter's choices");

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
