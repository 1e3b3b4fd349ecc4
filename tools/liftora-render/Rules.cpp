// SPDX-License-Identifier: GPL-3.0-or-later
#include "Rules.h"

#include "Text.h"

#include <cmath>

namespace
{
// Answers what the renderer accepts and puts those limits into words for messages and help. Number
// ranges test a value and print their own bounds, while the format questions are answered from one
// table of extensions combined with the bit-depth rule. Because the lists shown to the user are
// built from the same table and rule that do the checking, the two cannot drift apart. Nothing
// here keeps state.
constexpr int everyBitDepth[] { 16, 24, 32 };

// Each format under the extensions it is known by, the one it writes first.
struct FormatExtension
{
    const char* extension;
    FileFormat format;
    bool alias; // read as a name for the format, never written nor listed
};

// Order matters: formatExtension returns the first row for a format, so "aif" has to stay below
// "aiff", and knownFormats lists the rows in this order.
constexpr FormatExtension formatExtensions[] {
    { "wav", FileFormat::wav, false },
    { "flac", FileFormat::flac, false },
    { "aiff", FileFormat::aiff, false },
    { "aif", FileFormat::aiff, true },
};

} // namespace

bool NumberRule::accepts (double value) const
{
    // Both ends are included, and NaN is refused because it fails the comparisons. With whole set,
    // 2.5 is refused since its floor is 2.
    return value >= lowest && value <= highest && (! whole || value == std::floor (value));
}

juce::String NumberRule::within() const
{
    return "from " + numberText (lowest) + " to " + numberText (highest);
}

juce::String NumberRule::span() const
{
    return numberText (lowest) + ".." + numberText (highest);
}

namespace Rules
{
juce::StringArray channelCounts()
{
    juce::StringArray counts;
    for (auto count = static_cast<int> (channels.lowest); count <= static_cast<int> (channels.highest); ++count)
        counts.add (juce::String (count));
    return counts;
}

juce::String choiceWords (const juce::StringArray& choices)
{
    if (choices.size() < 2)
        return choices.joinIntoString ({});
    // The last choice is cut from a copy and joined with "or": 16, 24, 32 becomes "16, 24" and
    // then "16, 24 or 32".
    juce::StringArray first (choices);
    first.removeRange (choices.size() - 1, 1);
    return first.joinIntoString (", ") + " or " + choices[choices.size() - 1];
}

juce::String durationWords (double seconds)
{
    const auto inUnits = [seconds] (double unit, const char* one, const char* many)
    { return seconds == unit ? juce::String (one) : numberText (seconds / unit) + many; };

    // A unit is used only when it divides the length exactly: 7200 gives "2 hours", 5400 falls
    // through to "90 minutes", and 90 stays "90 s".
    if (seconds >= 3600.0 && std::fmod (seconds, 3600.0) == 0.0)
        return inUnits (3600.0, "one hour", " hours");
    if (seconds >= 60.0 && std::fmod (seconds, 60.0) == 0.0)
        return inUnits (60.0, "one minute", " minutes");
    return numberText (seconds) + " s";
}

juce::String longestRenderText()
{
    return numberText (Limits::longestRenderSeconds) + " s (" + durationWords (Limits::longestRenderSeconds) + ")";
}

juce::String sizeWords (size_t bytes)
{
    constexpr double megabyte = 1024.0 * 1024.0;
    return numberText (static_cast<double> (bytes) / megabyte) + " MB";
}
} // namespace Rules

std::optional<FileFormat> formatForExtension (const juce::String& extension)
{
    // Alias rows count here, so "aif" is read as AIFF.
    for (const auto& known : formatExtensions)
        if (extension.equalsIgnoreCase (known.extension))
            return known.format;
    return std::nullopt;
}

std::optional<FileFormat> formatForFile (const juce::File& file)
{
    // The extension arrives with its dot, which the table lacks; a name without an extension
    // matches no row.
    return formatForExtension (file.getFileExtension().fromFirstOccurrenceOf (".", false, false));
}

juce::String formatName (FileFormat format)
{
    return formatExtension (format).toUpperCase();
}

juce::String formatExtension (FileFormat format)
{
    for (const auto& known : formatExtensions)
        if (known.format == format)
            return known.extension;
    return "wav";
}

juce::String knownFormats (const juce::String& prefix)
{
    juce::StringArray names;
    for (const auto& known : formatExtensions)
        if (! known.alias)
            names.add (prefix + known.extension);
    return names.joinIntoString (", ");
}

bool holdsBitDepth (FileFormat format, int bitDepth)
{
    // Integer samples everywhere; float only where JUCE writes it, in WAV.
    return bitDepth == 16 || bitDepth == 24 || (bitDepth == 32 && format == FileFormat::wav);
}

juce::StringArray bitDepths (std::optional<FileFormat> format)
{
    // Used when no format is given: a depth counts as soon as one row holds it, so 32 is listed
    // thanks to WAV, while FLAC alone gives 16 and 24.
    const auto anyHolds = [] (int depth)
    {
        for (const auto& known : formatExtensions)
            if (holdsBitDepth (known.format, depth))
                return true;
        return false;
    };
    juce::StringArray depths;
    for (const auto depth : everyBitDepth)
        if (format ? holdsBitDepth (*format, depth) : anyHolds (depth))
            depths.add (juce::String (depth));
    return depths;
}

juce::String formatsHolding (int bitDepth)
{
    juce::StringArray names;
    // Aliases are skipped so AIFF appears once: 24 gives ".wav, .flac or .aiff".
    for (const auto& known : formatExtensions)
        if (! known.alias && holdsBitDepth (known.format, bitDepth))
            names.add ("." + juce::String (known.extension));
    return Rules::choiceWords (names);
}
