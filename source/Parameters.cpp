// SPDX-License-Identifier: GPL-3.0-or-later
#include "Parameters.h"

// Defines the parameters' identifiers and display names, and the stateless functions that turn
// parameter values into text and back, for plain numbers and for the noise colour.
const juce::String noiseID { "noise" };
const juce::String noiseName { "Noise" };
const juce::String toneID { "tone" };
const juce::String toneName { "Tone" };
const juce::String mixID { "mix" };
const juce::String mixName { "Mix" };
const juce::String freqID { "freq" };
const juce::String freqName { "Freq" };
const juce::String widthID { "width" };
const juce::String widthName { "Width" };
const juce::String peakID { "peak" };
const juce::String peakName { "Peak" };
const juce::String inputID { "input" };
const juce::String inputName { "Input" };
const juce::String outputID { "output" };
const juce::String outputName { "Output" };

namespace ParameterText
{
juce::String numberFromValue (float value, int)
{
    // The cast truncates toward zero: -0.009 becomes -0.9, then 0, and reads "0" where rounding to
    // two decimals would give "-0.01".
    if (static_cast<int> (value * 100.0f) == 0)
        return "0";

    return juce::String (static_cast<double> (value), 2);
}

float valueFromNumber (const juce::String& text)
{
    return text.getFloatValue();
}

juce::String colourFromValue (float value, int)
{
    // Truncation makes 1.9 read "P", just as the engine's selectColour picks pink for it; the
    // numbering must stay the same in both.
    switch (static_cast<int> (value))
    {
        case 1:
            return "P";
        case 2:
            return "B";
        default:
            return "W";
    }
}

float valueFromColour (const juce::String& text)
{
    if (text == "W")
        return 0.0f;
    if (text == "P")
        return 1.0f;
    if (text == "B")
        return 2.0f;
    // Matching is case-sensitive, so "p" ends here too and gives white.
    return 0.0f;
}
} // namespace ParameterText
