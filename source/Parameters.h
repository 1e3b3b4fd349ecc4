// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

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
