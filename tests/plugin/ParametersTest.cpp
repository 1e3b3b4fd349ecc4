// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The lookup returns a base type, and the cast gives the tests its range, conversions and plain
// value. The processor owns the parameter, so the reference must not outlive it.
juce::AudioParameterFloat& floatParameter (LiftoraAudioProcessor& processor, const juce::String& id)
{
    auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (id));
    EXPECT_NE (parameter, nullptr) << id;
    return *parameter;
}

// Sets a parameter as a host would, in its own units.
void setValue (juce::AudioParameterFloat& parameter, float value)
{
    // The conversion limits its result to 0 to 1, so a request outside the range lands on the
    // nearer end. For noise, -50 becomes 0, which is -36.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// One row of the expected parameter table, in the parameter's own units and not normalised.
struct Expected
{
    const char* id;
    const char* name;
    // A skew of 1 is linear. The 0.5 used for freq gives low values more room: 800 lies at the
    // square root of 780 / 19980, about 0.198, instead of 0.039.
    float start, end, interval, skew, defaultValue;
};

// Row order is index order, because the tests match row i with parameter i. The IDs are written
// out here, so a changed ID constant fails instead of changing the expectation with it.
const Expected table[] = {
    { "noise", "Noise", -36.0f, 0.0f, 0.01f, 1.0f, -6.0f },
    { "tone", "Tone", 0.0f, 2.0f, 1.0f, 1.0f, 0.0f },
    { "mix", "Mix", 0.0f, 100.0f, 0.01f, 1.0f, 50.0f },
    { "freq", "Freq", 20.0f, 20000.0f, 1.0f, 0.5f, 800.0f },
    { "width", "Width", 0.1f, 4.0f, 0.01f, 1.0f, 1.0f },
    { "peak", "Peak", 0.0f, 24.0f, 0.01f, 1.0f, 0.0f },
    { "input", "Input", -24.0f, 24.0f, 0.01f, 1.0f, 0.0f },
    { "output", "Output", -24.0f, 24.0f, 0.01f, 1.0f, 0.0f },
};
} // namespace

TEST (Parameters, ConstantsNameEveryParameter)
{
    // Must list the constants in the order of the table, with at least as many rows, because the
    // loop below runs over the table's length and indexes both.
    const std::pair<const juce::String&, const juce::String&> constants[] = {
        { noiseID, noiseName },
        { toneID, toneName },
        { mixID, mixName },
        { freqID, freqName },
        { widthID, widthName },
        { peakID, peakName },
        { inputID, inputName },
        { outputID, outputName },
    };

    for (size_t i = 0; i < std::size (table); ++i)
    {
        EXPECT_EQ (constants[i].first, table[i].id);
        EXPECT_EQ (constants[i].second, table[i].name);
    }
}

TEST (Parameters, TableInIndexOrder)
{
    LiftoraAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The loop runs over the processor's parameters but also indexes the table, so a differing
    // count has to stop the test here.
    ASSERT_EQ (parameters.size(), 8);

    for (int i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (table[i].id);
        auto* parameter = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterIndex(), i);
        EXPECT_EQ (parameter->getParameterID(), table[i].id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        // The argument is the longest name the caller accepts; 100 is ample, so no name is cut
        // short.
        EXPECT_EQ (parameter->getName (100), table[i].name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_EQ (parameter->range.start, table[i].start);
        EXPECT_EQ (parameter->range.end, table[i].end);
        EXPECT_EQ (parameter->range.interval, table[i].interval);
        EXPECT_EQ (parameter->range.skew, table[i].skew);
        EXPECT_FALSE (parameter->range.symmetricSkew);
        EXPECT_EQ (parameter->get(), table[i].defaultValue);
        // The default is read through the base class, where it is public, and it is normalised: 50
        // on the mix range is 0.5.
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (parameter)->getDefaultValue(), parameter->convertTo0to1 (table[i].defaultValue));
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_FALSE (parameter->isOrientationInverted());
        // Holds for tone as well, although its range has only the three steps 0, 1 and 2.
        EXPECT_FALSE (parameter->isDiscrete());
    }

    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (Parameters, TextForms)
{
    LiftoraAudioProcessor processor;

    struct Case
    {
        const juce::String& id;
        float value;
        const char* text;
    };

    // Numbers show two decimals, except that values close to zero become a plain "0" without a
    // sign. Tone shows a letter for each of its steps.
    const Case cases[] = {
        { freqID, 800.0f, "800.00" },
        { freqID, 20.0f, "20.00" },
        { freqID, 20000.0f, "20000.00" },
        { widthID, 1.0f, "1.00" },
        { widthID, 0.5f, "0.50" },
        { noiseID, -6.0f, "-6.00" },
        { noiseID, -36.0f, "-36.00" },
        { mixID, 50.0f, "50.00" },
        { mixID, 0.01f, "0.01" },
        { peakID, 0.0f, "0" },
        { inputID, 0.0f, "0" },
        { outputID, 0.0f, "0" },
        { outputID, -0.005f, "0" },
        { inputID, -0.01f, "-0.01" },
        { toneID, 0.0f, "W" },
        { toneID, 1.0f, "P" },
        { toneID, 2.0f, "B" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + " " + juce::String (c.value));
        auto& parameter = floatParameter (processor, c.id);
        // The text functions are public only in the base class, which is also the interface a host
        // calls.
        const juce::AudioProcessorParameter& asHostSeesIt = parameter;
        EXPECT_EQ (asHostSeesIt.getText (parameter.convertTo0to1 (c.value), 100), c.text);
    }

    // Values outside what the ranges reach still format by the same rules.
    EXPECT_EQ (ParameterText::numberFromValue (0.009f, 0), "0");
    // The cut-off is not rounding: 0.009 rounded to two decimals would read 0.01, yet it gives "0"
    // on either side of zero.
    EXPECT_EQ (ParameterText::numberFromValue (-0.009f, 0), "0");
    EXPECT_EQ (ParameterText::numberFromValue (-1234.5f, 0), "-1234.50");
    // Outside 0 to 2 the letter falls back to W. Fractions are cut off, so 1.9 gives P and not B.
    EXPECT_EQ (ParameterText::colourFromValue (3.0f, 0), "W");
    EXPECT_EQ (ParameterText::colourFromValue (-1.0f, 0), "W");
    EXPECT_EQ (ParameterText::colourFromValue (1.9f, 0), "P");
}

TEST (Parameters, TextEntryThroughTheParameter)
{
    LiftoraAudioProcessor processor;

    struct Case
    {
        const juce::String& id;
        const char* text;
        float value;
    };

    // A colour must match its letter exactly, so "p" and "Pink" both fall back to 0. Numbers are
    // read from the front and the rest is ignored. "abc" counts as 0, which freq raises to its
    // minimum of 20, and 30 is limited to 24 for output.
    const Case cases[] = {
        { toneID, "P", 1.0f },
        { toneID, "B", 2.0f },
        { toneID, "W", 0.0f },
        { toneID, "p", 0.0f },
        { toneID, "Pink", 0.0f },
        { toneID, "", 0.0f },
        { peakID, "12 dB", 12.0f },
        { peakID, "  7.5", 7.5f },
        { inputID, "-6.5", -6.5f },
        { freqID, "abc", 20.0f },
        { freqID, "1e3", 1000.0f },
        { outputID, "30", 24.0f },
        { outputID, "-30", -24.0f },
        { mixID, "+25.5%", 25.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id + " '" + c.text + "'");
        auto& parameter = floatParameter (processor, c.id);
        const juce::AudioProcessorParameter& asHostSeesIt = parameter;
        // The parsed value comes back normalised, so it is converted to the parameter's own units
        // before the comparison.
        const auto normalised = asHostSeesIt.getValueForText (c.text);
        EXPECT_FLOAT_EQ (parameter.convertFrom0to1 (normalised), c.value);
    }
}

TEST (Parameters, ValuesSnapToTheirSteps)
{
    LiftoraAudioProcessor processor;

    struct Case
    {
        const juce::String& id;
        float requested, snapped;
    };

    // Each value goes to the nearest step: 0.123 with a step of 0.01 gives 0.12, and 800.6 with a
    // step of 1 gives 801. The noise row tests the limit of the range instead.
    const Case cases[] = {
        { widthID, 0.123f, 0.12f },
        { freqID, 800.6f, 801.0f },
        { toneID, 1.4f, 1.0f },
        { toneID, 1.6f, 2.0f },
        { noiseID, -50.0f, -36.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& parameter = floatParameter (processor, c.id);
        setValue (parameter, c.requested);
        EXPECT_FLOAT_EQ (parameter.get(), c.snapped);
    }
}
