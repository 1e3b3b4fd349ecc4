// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the renderer accepts, each rule once: the command line, the recipe reader and the plan all
// check through these and state the limits in their messages and help from the same constants, so
// that changing a limit here changes every text that names it.

#include <juce_core/juce_core.h>

#include <optional>

namespace Limits
{
constexpr double lowestTempo = 20.0;
constexpr double highestTempo = 999.0;
constexpr int mostBeatsPerBar = 32;
constexpr int lastSongBar = 9999; // of --song's changes and --start-bar
constexpr double lowestSampleRate = 22050.0;
constexpr double highestSampleRate = 192000.0;
constexpr int largestBlock = 65536;
constexpr double longestRenderSeconds = 3600.0;
constexpr double lowestLevel = -70.0;
constexpr double highestLevel = 24.0;
constexpr double lowestSeed = -2147483648.0;
constexpr double highestSeed = 2147483647.0;
constexpr int mostChannels = 2;
// Each point is a block-start lookup while rendering: a curve finer than a block shows nothing more.
constexpr int mostCurvePoints = 1000;
// A pack is a folder of clips a producer browses; these keep a mistyped recipe from filling a disk.
constexpr int mostPackFiles = 256;
constexpr double longestPackSeconds = 4.0 * 3600.0;
constexpr int longestNameBytes = 100; // a file name is name-TEMPObpm.ext, within the usual 255 bytes
// Saved states and recipes are short texts; anything near this is not one.
constexpr size_t largestStateBytes = 1024 * 1024;
constexpr size_t largestRecipeBytes = 1024 * 1024;
} // namespace Limits

/** A number taken within a range, ends included. */
struct NumberRule
{
    double lowest;
    double highest;
    bool whole;

    bool accepts (double value) const;
    juce::String within() const; // "from 20 to 999"
    juce::String span() const; // "20..999", for the help
};

namespace Rules
{
constexpr NumberRule tempo { Limits::lowestTempo, Limits::highestTempo, false };
constexpr NumberRule beatsPerBar { 1.0, Limits::mostBeatsPerBar, true };
constexpr NumberRule startBar { 1.0, Limits::lastSongBar, true };
constexpr NumberRule sampleRate { Limits::lowestSampleRate, Limits::highestSampleRate, true };
constexpr NumberRule blockSize { 1.0, Limits::largestBlock, true };
constexpr NumberRule level { Limits::lowestLevel, Limits::highestLevel, false };
constexpr NumberRule seed { Limits::lowestSeed, Limits::highestSeed, true };
constexpr NumberRule channels { 1.0, Limits::mostChannels, true };

/** The channel counts a render takes, "1" and "2". */
juce::StringArray channelCounts();
/** Choices as a sentence gives them: "16, 24 or 32". */
juce::String choiceWords (const juce::StringArray& choices);

/** A length of time as people say it: "one hour", "4 hours", "90 s". */
juce::String durationWords (double seconds);
/** "3600 s (one hour)" */
juce::String longestRenderText();
/** "1 MB" */
juce::String sizeWords (size_t bytes);
} // namespace Rules

enum class FileFormat
{
    wav,
    flac,
    aiff
};

/** The format an output file name asks for, by its extension; nothing when it names none we write. */
std::optional<FileFormat> formatForFile (const juce::File& file);
juce::String formatName (FileFormat format); // "WAV"
juce::String formatExtension (FileFormat format); // "wav"
std::optional<FileFormat> formatForExtension (const juce::String& extension); // "flac", any case
/** Every format's extension, each with prefix before it: "wav, flac, aiff" */
juce::String knownFormats (const juce::String& prefix);

/** Whether a format holds samples of this many bits: 16 and 24 everywhere, 32 (float) in WAV. */
bool holdsBitDepth (FileFormat format, int bitDepth);
/** The depths one format holds, "16", "24" and "32"; without a format, every depth any of them holds. */
juce::StringArray bitDepths (std::optional<FileFormat> format = std::nullopt);
/** The formats that hold a depth, as output names end: ".wav" */
juce::String formatsHolding (int bitDepth);
