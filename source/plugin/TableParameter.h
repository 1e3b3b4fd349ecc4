// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A row of the parameter table as the parameter a host sees: both plug-ins make Liftora's rows
// with it, so that they are the same parameters in each.
namespace TableParameter
{
/** A number's text both ways, as the table's numbers are shown and typed. */
inline juce::AudioParameterFloatAttributes numberText()
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction (ParameterText::numberFromValue)
        .withValueFromStringFunction (ParameterText::valueFromNumber);
}

/** The row's parameter: its identifier (version hint 1), name, range, default and text form. */
inline std::unique_ptr<juce::AudioParameterFloat> make (const ParameterInfo& row)
{
    const auto text = row.textForm == TextForm::number ? numberText()
                                                       : juce::AudioParameterFloatAttributes()
                                                             .withStringFromValueFunction (ParameterText::colourFromValue)
                                                             .withValueFromStringFunction (ParameterText::valueFromColour);
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { row.id, 1 },
        row.name,
        juce::NormalisableRange<float> (row.start, row.end, row.interval, row.skew),
        row.defaultValue,
        text);
}
} // namespace TableParameter
