// SPDX-License-Identifier: GPL-3.0-or-later
#include "Automation.h"

#include "Rules.h"
#include "Text.h"

#include <cmath>

namespace
{
// A choice may be given by its label as well, as the plug-in shows it; one whose labels are
// numbers (bars) by its label only, so that a number always means what it reads.
std::optional<double> parseParameterValue (const Automation& automation, const juce::String& text)
{
    // An unknown parameter is not reported here: the text then reads as a plain number, and
    // splitAssignment() or checkValues() gives the failure.
    if (const auto* parameter = automation.plugin->findParameter (automation.parameterID))
    {
        // A label stands for its index, which is the value the plug-in takes. With the labels 4, 8
        // and 16, "8" gives 1.0. Labels are tried before numbers, so a label that looks like a
        // number wins.
        for (int i = 0; i < parameter->choices.size(); ++i)
            if (automation.plugin->choicesIgnoreCase ? text.equalsIgnoreCase (parameter->choices[i]) : text == parameter->choices[i])
                return i;
        // Going on to parseNumber() would take "2" as an index and so mean the label 16 in that
        // example; it is refused instead.
        if (parameter->labelsAreNumbers())
            return std::nullopt;
    }
    return parseNumber (text);
}

// Why a value was not taken: not a number, or not one of the labels a choice takes only.
juce::Result notAValue (const Automation& automation, const juce::String& value, const juce::String& context)
{
    // The same test as in parseParameterValue(), so the labels are listed exactly when a plain
    // number would have been refused as well.
    if (const auto* parameter = automation.plugin->findParameter (automation.parameterID); parameter != nullptr && parameter->labelsAreNumbers())
        return juce::Result::fail ("'" + shortened (value) + "' is not one of " + parameter->choices.joinIntoString (", ") + " " + parameter->unit + " (" + shortened (context) + ")");
    return juce::Result::fail ("'" + shortened (value) + "' is not a number (" + shortened (context) + ")");
}

juce::Result unknownParameter (const PluginKind& plugin, const juce::String& id)
{
    return juce::Result::fail ("unknown parameter '" + shortened (id) + "' (known" + (plugin.option == liftoraKind().option ? juce::String() : " to " + juce::String (plugin.name))
                               + ": " + plugin.parameterNames() + ")");
}

// Splits at the first "=", so the value may hold more of them. Sets automation.parameterID only
// once the parameter is known; the value itself is left for the caller to read. The form goes into
// the message only.
juce::Result splitAssignment (const juce::String& text, const juce::String& form, Automation& automation, juce::String& value)
{
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    value = text.fromFirstOccurrenceOf ("=", false, false).trim();
    // Without a "=", JUCE gives the whole text as the part before it, so an empty name alone would
    // not show that the sign is missing.
    if (id.isEmpty() || ! text.contains ("="))
        return juce::Result::fail ("expected " + form + ", got '" + shortened (text) + "'");
    // The callers lean on this check: parseSweep() uses the parameter it looks up again without
    // testing for null.
    if (automation.plugin->findParameter (id) == nullptr)
        return unknownParameter (*automation.plugin, id);
    automation.parameterID = id;
    return juce::Result::ok();
}

// An exponential segment multiplies its way from one value to the next, which 0 or a change of
// sign makes impossible.
juce::Result checkExponential (float from, float to)
{
    // The product is taken in double, since two tiny floats such as 1e-30 and 1e-30 would multiply
    // to 0 in float. The negated comparison refuses NaN too.
    if (! (static_cast<double> (from) * static_cast<double> (to) > 0.0))
        return juce::Result::fail ("an exponential segment needs two ends of the same sign, neither 0 (" + juce::String (from) + " to " + juce::String (to) + ")");
    return juce::Result::ok();
}

} // namespace

juce::String rangeText (const RenderParameter& parameter)
{
    return numberText (parameter.start) + " to " + numberText (parameter.end);
}

// -- Automation -------------------------------------------------------------------------------

float Automation::valueAt (double position) const
{
    if (points.empty())
        return 0.0f;
    if (position <= points.front().position)
        return points.front().value;

    // Looks for the first point that lies after the position; the segment arriving there holds the
    // value. The points must be in ascending order, in fractions.
    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& from = points[i - 1];
        const auto& to = points[i];
        // A position exactly on a point belongs to the next segment, where t is 0 and gives that
        // point's value. It also means that in ordered points the division below has a divisor
        // above 0.
        if (position >= to.position)
            continue;

        const auto t = (position - from.position) / (to.position - from.position);
        const auto start = static_cast<double> (from.value), end = static_cast<double> (to.value);
        // From 200 to 8000 at t = 0.5 this gives 200 x 40^0.5, about 1265, where the linear
        // segment gives 4100. The ends need the same sign and must not be 0, which
        // checkExponential() sees to when the text is read.
        if (to.exponential)
            return static_cast<float> (start * std::pow (end / start, t));
        return static_cast<float> (start + (end - start) * t);
    }
    return points.back().value;
}

juce::Result Automation::checkValues() const
{
    const auto* parameter = plugin->findParameter (parameterID);
    if (parameter == nullptr)
        return unknownParameter (*plugin, parameterID);
    // The values are checked as the floats that will be used, after the rounding from double. NaN
    // fails both comparisons in inRange() and is refused with the rest.
    for (const auto& point : points)
        if (! inRange (*parameter, point.value))
            return juce::Result::fail ("value " + numberText (point.value) + " for '" + parameterID + "' is outside its range " + rangeText (*parameter));
    return juce::Result::ok();
}

juce::Result parseSetting (const juce::String& text, Automation& automation)
{
    juce::String value;
    if (auto split = splitAssignment (text, "name=value", automation, value); split.failed())
        return split;

    const auto number = parseParameterValue (automation, value);
    if (! number)
        return notAValue (automation, value, text);

    // One point is enough for a held value: valueAt() returns it before, at and after position 0.
    automation.points = { Breakpoint { 0.0, false, static_cast<float> (*number), false } };
    return automation.checkValues();
}

juce::Result parseSweep (const juce::String& text, Automation& automation)
{
    juce::String value;
    if (auto split = splitAssignment (text, "name=from:to[:lin|exp]", automation, value); split.failed())
        return split;

    juce::StringArray parts;
    // Empty tokens are kept, so "200:" has two parts and fails as a value, while "200" has one and
    // fails for its form.
    parts.addTokens (value, ":", "");
    if (parts.size() < 2 || parts.size() > 3)
        return juce::Result::fail ("expected name=from:to[:lin|exp], got '" + shortened (text) + "'");

    const auto from = parseParameterValue (automation, parts[0]);
    const auto to = parseParameterValue (automation, parts[1]);
    // Names the end that failed, the first one if both did. Only parameters with numeric labels
    // get the list of labels; the others get the shorter message below.
    if (const auto* parameter = automation.plugin->findParameter (automation.parameterID); (! from || ! to) && parameter->labelsAreNumbers())
        return notAValue (automation, from ? parts[1] : parts[0], text);
    if (! from || ! to)
        return juce::Result::fail ("sweep ends must be numbers (" + text + ")");

    bool exponential = false;
    if (parts.size() == 3)
    {
        if (parts[2] == "exp")
            exponential = true;
        else if (parts[2] != "lin")
            return juce::Result::fail ("sweep shape must be 'lin' or 'exp', got '" + shortened (parts[2]) + "'");
    }

    // The shape goes on the second point, because a point describes the segment that arrives at
    // it. The first has no such segment and stays linear.
    automation.points = { Breakpoint { 0.0, false, static_cast<float> (*from), false },
        Breakpoint { 1.0, false, static_cast<float> (*to), exponential } };

    // The range comes first, so an end outside it is reported as that, even when the exponential
    // shape is impossible as well.
    if (auto values = automation.checkValues(); values.failed())
        return values;
    if (exponential)
        return checkExponential (automation.points[0].value, automation.points[1].value);
    return juce::Result::ok();
}

juce::Result parseCurve (const juce::String& text, Automation& automation)
{
    juce::String value;
    if (auto split = splitAssignment (text, "name=POS:VALUE[:exp],POS:VALUE[:exp],...", automation, value); split.failed())
        return split;

    juce::StringArray items;
    items.addTokens (value, ",", "");
    if (items.isEmpty())
        return juce::Result::fail ("a curve needs at least one POS:VALUE point (" + text + ")");
    if (items.size() > Limits::mostCurvePoints)
        return juce::Result::fail ("a curve has at most " + juce::String (Limits::mostCurvePoints) + " points, got " + juce::String (items.size()));

    // The points are added one by one, so a failure further down leaves those read so far; the
    // automation is of use only when the result is ok.
    automation.points.clear();

    for (const auto& item : items)
    {
        juce::StringArray parts;
        parts.addTokens (item.trim(), ":", "");
        // Unlike a sweep, a curve takes no ":lin": a segment is linear when nothing is said.
        if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "exp"))
            return juce::Result::fail ("a curve point is POS:VALUE or POS:VALUE:exp, got '" + shortened (item) + "'");

        Breakpoint point;
        auto positionText = parts[0].trim();
        // "6.5b" and "6.5B" both become 6.5 in bars; without the suffix the number is a fraction
        // of the render.
        point.inBars = positionText.endsWithIgnoreCase ("b");
        if (point.inBars)
            positionText = positionText.dropLastCharacters (1);

        const auto position = parseNumber (positionText);
        if (! position)
            return juce::Result::fail ("'" + shortened (parts[0]) + "' is not a position: a fraction 0..1 or bars like 6.5b");
        const auto number = parseParameterValue (automation, parts[1].trim());
        if (! number)
            return notAValue (automation, parts[1], item);

        point.position = *position;
        point.value = static_cast<float> (*number);
        point.exponential = parts.size() == 3;

        // Bars have no upper limit here, because the length of the render in bars is not known
        // while the text is read.
        if (point.position < 0.0 || (! point.inBars && point.position > 1.0))
            return juce::Result::fail ("position " + parts[0] + " is outside the render (0..1, or bars from 0b)");

        if (! automation.points.empty())
        {
            const auto& previous = automation.points.back();
            // Only neighbours in the same unit can be compared here, since setting bars against
            // fractions takes the tempo and the length. Equal positions are refused too, so a jump
            // needs two points a little apart.
            if (previous.inBars == point.inBars && point.position <= previous.position)
                return juce::Result::fail ("curve positions must increase: " + parts[0] + " comes after " + numberText (previous.position) + (previous.inBars ? "b" : ""));
            if (point.exponential)
                if (auto exponential = checkExponential (previous.value, point.value); exponential.failed())
                    return exponential;
        }
        else if (point.exponential)
        {
            return juce::Result::fail ("':exp' shapes the segment arriving at a point; the first point has none (" + item + ")");
        }

        automation.points.push_back (point);
    }
    // Ranges are checked once for the whole curve, after every point has been read, so an error of
    // form in a later point is reported before a value out of range in an earlier one.
    return automation.checkValues();
}
