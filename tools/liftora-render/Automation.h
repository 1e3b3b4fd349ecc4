// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Plugins.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Whether a value lies in the parameter's range, ends included. */
template <typename Row>
bool inRange (const Row& parameter, float value)
{
    return value >= parameter.start && value <= parameter.end;
}
juce::String rangeText (const RenderParameter& parameter); // "-36 to 0"

/** One point of a parameter's automation. */
struct Breakpoint
{
    double position = 0.0; // a fraction of the render (0..1), or bars from the start when inBars
    bool inBars = false;
    float value = 0.0f;
    bool exponential = false; // the segment arriving at this point is exponential, not linear
};

/** A parameter held at a value (one point) or moved through breakpoints over the render. */
struct Automation
{
    juce::String parameterID;
    std::vector<Breakpoint> points;
    juce::String source; // how it was given, e.g. "--sweep freq=200:12000:exp", for messages
    const PluginKind* plugin = &liftoraKind(); // whose parameter it is

    /** The value at a position between 0 (first sample) and 1 (end of the render); positions in
        bars must have been turned into fractions first. Held flat before the first point and
        after the last. */
    float valueAt (double position) const;

    /** The parameter is known and every value lies in its range. */
    juce::Result checkValues() const;
};

/** Reads "name=value" (a held value), "name=from:to[:lin|exp]" (a sweep) or
    "name=POS:VALUE[:exp],POS:VALUE[:exp],..." (a curve; POS is 0..1 or bars like "6.5b"), and
    checks the parameter of automation.plugin and its values. The message of a failure names neither the option nor
    the source; callers add that. */
juce::Result parseSetting (const juce::String& text, Automation& automation);
juce::Result parseSweep (const juce::String& text, Automation& automation);
juce::Result parseCurve (const juce::String& text, Automation& automation);
