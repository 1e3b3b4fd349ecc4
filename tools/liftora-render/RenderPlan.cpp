// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderPlan.h"

#include "FileNames.h"
#include "Outputs.h"
#include "PluginProcessor.h"
#include "SystemCalls.h"
#include "Text.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>

namespace
{
juce::String secondsText (double seconds)
{
    return numberText (std::round (seconds * 1000.0) / 1000.0) + " s";
}

// The folder's real path and the file's name: two spellings of one path compare equal.
juce::String canonicalPath (const juce::File& file)
{
    if (const auto resolved = sys::realPath (FileNames::native (file.getParentDirectory()).c_str()))
        return juce::File (FileNames::fromBytes (*resolved)).getChildFile (file.getFileName()).getFullPathName();
    return file.getFullPathName();
}

juce::Result checkDistinct (const std::vector<std::pair<juce::String, juce::File>>& destinations)
{
    for (size_t i = 0; i < destinations.size(); ++i)
        for (size_t j = i + 1; j < destinations.size(); ++j)
            if (isSameFile (destinations[i].second, destinations[j].second))
                return juce::Result::fail (destinations[i].first + " and " + destinations[j].first + " name the same file, "
                                           + FileNames::shown (destinations[i].second) + ": give each its own");
    return juce::Result::ok();
}
} // namespace

namespace
{
// Each format under the extensions it is known by, the one it writes first.
struct FormatExtension
{
    const char* extension;
    FileFormat format;
};

constexpr FormatExtension formatExtensions[] {
    { "wav", FileFormat::wav },
    { "flac", FileFormat::flac },
    { "aiff", FileFormat::aiff },
    { "aif", FileFormat::aiff },
};
} // namespace

std::optional<FileFormat> formatForExtension (const juce::String& extension)
{
    for (const auto& known : formatExtensions)
        if (extension.equalsIgnoreCase (known.extension))
            return known.format;
    return std::nullopt;
}

std::optional<FileFormat> formatForFile (const juce::File& file)
{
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

juce::int64 Tempo::samplesForBars (double numBars, double sampleRate) const
{
    return static_cast<juce::int64> (std::floor (numBars * beatsPerBar * 60.0 * sampleRate / bpm + 0.5));
}

juce::String LevelTarget::describe() const
{
    switch (kind)
    {
        case Kind::loudness:
            return "--loudness " + numberText (value) + " LUFS";
        case Kind::truePeak:
            return "--true-peak " + numberText (value) + " dBTP";
        case Kind::peak:
            break;
    }
    return "--peak " + numberText (value) + " dBFS";
}

juce::String RenderPlan::takeText() const
{
    return "seed " + juce::String (seed) + ", block " + juce::String (blockSize);
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (const auto same = sys::sameFile (FileNames::native (a).c_str(), FileNames::native (b).c_str()))
        return *same;
    return canonicalPath (a) == canonicalPath (b);
}

juce::Result checkDestination (const juce::File& destination, const std::vector<juce::File>& inputs)
{
    const auto fail = [&destination] (const juce::String& why)
    { return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": " + why); };

    const auto folder = destination.getParentDirectory();
    if (FileNames::kindOf (folder) != FileNames::Kind::directory)
        return fail ("no such directory");
    // Only a regular file is ever replaced: a device or a pipe stays what it is.
    switch (FileNames::kindOf (destination))
    {
        case FileNames::Kind::directory:
            return fail ("it is a directory");
        case FileNames::Kind::other:
            return fail ("it is not a regular file (a device, a pipe or a socket), which would be replaced");
        case FileNames::Kind::missing:
        case FileNames::Kind::regular:
            break;
    }
    if (sys::access (FileNames::native (folder).c_str(), W_OK) != 0)
        return fail ("the folder is not writable (" + systemError (errno) + ")");
    for (const auto& input : inputs)
        if (input != juce::File() && isSameFile (destination, input))
            return fail ("it is an input of this render, which would be lost");
    return juce::Result::ok();
}

juce::Result readInputHeader (const juce::File& file, InputFile& input)
{
    std::shared_ptr<AudioInput> audio;
    if (auto opened = AudioInput::open (file, audio); opened.failed())
        return opened;

    input.file = file;
    input.audio = audio;
    input.numChannels = audio->numChannels();
    input.sampleRate = audio->sampleRate();
    input.numSamples = audio->numSamples();
    return juce::Result::ok();
}

juce::Result checkSavedState (const juce::File& file, juce::MemoryBlock& state)
{
    const auto path = FileNames::shown (file);
    // Saved states are a few hundred bytes; anything near this is not one.
    constexpr size_t largestState = 1024 * 1024;
    std::string bytes;
    bool tooLarge = false;
    if (auto read = FileNames::readSmallFile (file, largestState, bytes, tooLarge); read.failed())
        return tooLarge ? juce::Result::fail (path + " is not a saved Liftora state (larger than 1 MB)") : read;
    state.replaceAll (bytes.data(), bytes.size());

    LiftoraAudioProcessor processor;
    const auto tree = processor.readState (state.getData(), static_cast<int> (state.getSize()));
    if (! tree.isValid())
        return juce::Result::fail (path + " is not a saved Liftora state: the plug-in would ignore it");

    for (const auto& parameter : parameterTable)
        for (const auto& child : tree)
            if (child.getProperty ("id").toString() == parameter.id)
                return juce::Result::ok();
    return juce::Result::fail (path + " is not a saved Liftora state: it holds none of the parameters");
}

static juce::Result resolvePlan (const RenderOptions& options, RenderPlan& plan, bool* isUsageError)
{
    plan = {};
    if (isUsageError != nullptr)
        *isUsageError = false;

    // A contradiction the command line's text shows, as opposed to a problem with a file.
    const auto usage = [isUsageError] (const juce::String& message)
    {
        if (isUsageError != nullptr)
            *isUsageError = true;
        return juce::Result::fail (message);
    };

    // -- The output's format -------------------------------------------------------------------
    if (options.output == juce::File())
        return usage ("give the output file with -o FILE");
    if (FileNames::kindOf (options.output) == FileNames::Kind::directory)
        return juce::Result::fail ("cannot write " + FileNames::shown (options.output) + ": it is a directory");
    const auto format = formatForFile (options.output);
    if (! format)
        return usage ("unknown output format '" + options.output.getFileExtension() + "' (known: .wav, .flac, .aiff)");
    if (*format != FileFormat::wav && options.bitDepth == 32)
        return usage (formatName (*format) + " files hold 16 or 24-bit samples; 32-bit float is for .wav");
    if (options.spectrogram != juce::File() && ! options.spectrogram.hasFileExtension ("png"))
        return usage ("the spectrogram is a PNG picture: name it .png, not '" + options.spectrogram.getFileName() + "'");
    plan.format = *format;
    plan.bitDepth = options.bitDepth;
    plan.blockSize = options.blockSize;

    // -- The audio: a file, or silence of a length ----------------------------------------------
    if (options.input != juce::File())
    {
        if (options.numChannels)
            return usage ("--channels applies to generated silence; an input file brings its own channels");
        if (options.sampleRate)
            return usage ("--sample-rate applies to generated silence; an input file brings its own rate");

        InputFile input;
        if (auto read = readInputHeader (options.input, input); read.failed())
            return read;
        plan.input = input;
        plan.numChannels = input.numChannels;
        plan.sampleRate = input.sampleRate;
        plan.numSamples = input.numSamples;

        if (options.bars)
        {
            if (! options.tempo)
                return usage ("--bars needs a tempo: add --bpm B");
            // Bars describe the file: its tags must not claim a length it does not have.
            const auto expected = options.tempo->samplesForBars (*options.bars, plan.sampleRate);
            if (std::abs (static_cast<double> (expected - plan.numSamples)) > plan.sampleRate * 0.001)
                return juce::Result::fail (numberText (*options.bars) + " bars at " + numberText (options.tempo->bpm) + " BPM last "
                                           + secondsText (static_cast<double> (expected) / plan.sampleRate) + ", but " + input.file.getFileName() + " lasts "
                                           + secondsText (plan.seconds()) + ": leave out --bars to tag the file with its own length");
        }
    }
    else
    {
        plan.numChannels = options.numChannels.value_or (2);
        plan.sampleRate = options.sampleRate.value_or (48000.0);
        if (options.bars)
        {
            if (! options.tempo)
                return usage ("--bars needs a tempo: add --bpm B");
            const auto seconds = *options.bars * options.tempo->secondsPerBar();
            if (seconds > Limits::longestRenderSeconds)
                return usage (numberText (*options.bars) + " bars at " + numberText (options.tempo->bpm) + " BPM would last "
                              + secondsText (seconds) + "; the longest render is 3600 s (one hour)");
            plan.numSamples = options.tempo->samplesForBars (*options.bars, plan.sampleRate);
        }
        else
        {
            if (options.silenceSeconds > Limits::longestRenderSeconds)
                return usage ("--silence " + numberText (options.silenceSeconds) + " would last " + numberText (options.silenceSeconds)
                              + " s; the longest render is 3600 s (one hour)");
            plan.numSamples = static_cast<juce::int64> (std::llround (options.silenceSeconds * plan.sampleRate));
        }
    }

    if (plan.seconds() > Limits::longestRenderSeconds + 0.5 / plan.sampleRate)
        return juce::Result::fail ("the render would last " + secondsText (plan.seconds()) + "; the longest is 3600 s (one hour)");
    if (plan.numSamples < 1)
        return juce::Result::fail ("the render would be shorter than one sample");

    // -- Automation: known parameters, values in range, each parameter moved by one source --------
    for (size_t i = 0; i < options.automation.size(); ++i)
    {
        auto resolved = options.automation[i];
        const auto& id = resolved.parameterID;

        for (size_t j = 0; j < i; ++j)
            if (options.automation[j].parameterID == id)
                return usage ("'" + id + "' is given twice (" + options.automation[j].source + " and " + resolved.source
                              + "): a parameter takes one value, sweep or curve");

        if (auto values = resolved.checkValues(); values.failed())
            return usage (values.getErrorMessage());

        for (size_t p = 0; p < resolved.points.size(); ++p)
        {
            auto& point = resolved.points[p];
            const auto shown = numberText (point.position) + (point.inBars ? "b" : "");

            if (point.inBars)
            {
                if (! options.tempo)
                    return usage ("the curve for '" + id + "' has bar positions: add --bpm B");
                const auto sample = point.position * options.tempo->secondsPerBar() * plan.sampleRate;
                // The render's own length is rounded to whole samples: its last bar line is inside it.
                if (sample > static_cast<double> (plan.numSamples) + 0.5)
                {
                    const auto message = "curve position " + shown + " for '" + id + "' is outside the render ("
                                         + juce::String (plan.seconds() / options.tempo->secondsPerBar(), 2) + " bars)";
                    return plan.input ? juce::Result::fail (message) : usage (message);
                }
                point.position = juce::jmin (1.0, sample / static_cast<double> (plan.numSamples));
                point.inBars = false;
            }

            if (p > 0 && point.position <= resolved.points[p - 1].position)
                return usage ("curve positions for '" + id + "' must increase: " + shown + " does not come after the point before it");
        }
        plan.automation.push_back (std::move (resolved));
    }

    plan.target = options.target;
    plan.preset = options.preset;
    if (options.preset != nullptr && options.stateToLoad != juce::File())
        return usage ("--preset and --state each give the values to start from; give one");

    // -- A saved state to start from ---------------------------------------------------------
    if (options.stateToLoad != juce::File())
        if (auto state = checkSavedState (options.stateToLoad, plan.state); state.failed())
            return state;

    // -- Musical time, for the tags ------------------------------------------------------------
    plan.tempo = options.tempo;
    if (options.tempo)
    {
        const auto beatsPerSecond = options.tempo->bpm / 60.0;
        plan.beats = options.bars ? *options.bars * options.tempo->beatsPerBar : plan.seconds() * beatsPerSecond;
        const auto wholeBeats = juce::jmax (1.0, std::round (plan.beats));
        if (std::abs (plan.beats - wholeBeats) / beatsPerSecond > 0.001)
            plan.warnings.add ("the audio lasts " + juce::String (plan.beats, 2) + " beats at " + numberText (options.tempo->bpm)
                               + " BPM; its tempo tag says " + numberText (wholeBeats) + ", so a DAW may stretch it slightly");
    }

    // -- The take: reproducible from its seed and block size --------------------------------------
    if (options.seed)
    {
        plan.seed = *options.seed;
    }
    else
    {
        std::random_device device;
        plan.seed = static_cast<juce::int64> (device() % 2147483647u) + 1;
        plan.seedChosen = true;
    }

    // -- Where it goes: distinct files, none of them an input --------------------------------------
    const std::vector<juce::File> inputs { options.input, options.stateToLoad };
    std::vector<std::pair<juce::String, juce::File>> destinations { { "-o", options.output } };
    if (options.stateToSave != juce::File())
        destinations.emplace_back ("--save-state", options.stateToSave);
    if (options.spectrogram != juce::File())
        destinations.emplace_back ("--spectrogram", options.spectrogram);

    if (! options.destinationsChecked)
        for (const auto& [option, destination] : destinations)
            if (auto writable = checkDestination (destination, inputs); writable.failed())
                return writable;
    if (auto distinct = checkDistinct (destinations); distinct.failed())
        return usage (distinct.getErrorMessage());

    plan.output = options.output;
    plan.stateToSave = options.stateToSave;
    plan.spectrogram = options.spectrogram;
    plan.thumbnailWidth = options.thumbnailWidth;
    plan.thumbnailHeight = options.thumbnailHeight;
    return juce::Result::ok();
}

juce::Result planRender (const RenderOptions& options, RenderPlan& plan, bool* isUsageError)
{
    return onOneLine (resolvePlan (options, plan, isUsageError));
}
