// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderPlan.h"

#include "FileNames.h"
#include "LevelMeter.h"
#include "StateBlock.h"
#include "SystemCalls.h"
#include "Text.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <random>

namespace
{
// Turns the options of one render into a complete plan, or into the first message that explains
// why it cannot. planRender() clears the plan and runs the Planner's steps in a fixed order. Each
// step reads the constant options and writes to the shared plan, and later steps build on what
// earlier ones stored: the song gives lengths in bars, and the sample count turns bar positions
// into fractions. The free functions check destinations, input headers and saved states against
// the file system, and the level target table holds the words and the measurement for each kind.
juce::String secondsText (double seconds)
{
    return numberText (std::round (seconds * 1000.0) / 1000.0) + " s";
}

// The folder's real path and the file's name: two spellings of one path compare equal.
juce::String canonicalPath (const juce::File& file)
{
    // Only the folder is resolved, so the file itself need not exist yet. When the folder has no
    // real path either, the plain full path has to do.
    if (const auto resolved = sys::realPath (FileNames::native (file.getParentDirectory()).c_str()))
        return juce::File (FileNames::fromBytes (*resolved)).getChildFile (file.getFileName()).getFullPathName();
    return file.getFullPathName();
}

// Compares every pair once and stops at the first clash. The label of each entry is the option
// that named the file, so the message can quote both options.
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

// One row per kind holds its option, unit, help text, way of measuring and the reason to give when
// there is nothing to measure. The table is built on first use and shared from then on.
const std::array<LevelTarget::KindInfo, LevelTarget::numKinds>& LevelTarget::kinds()
{
    static const std::array<KindInfo, numKinds> table { {
        { Kind::peak, "--peak", "peak", "dBFS", "scale the render to this sample peak\n  e.g. --peak -1", "measured peak ", false,
          [] (const LevelMeter& meter) -> std::optional<double>
          {
              // A silent render has no level to scale from. Without this test gainToDecibels()
              // would return its floor of -100 dB, which would pass for a real measurement.
              if (meter.samplePeak() <= 0.0)
                  return std::nullopt;
              return juce::Decibels::gainToDecibels (meter.samplePeak());
          },
          "the render is silent" },
        { Kind::truePeak, "--true-peak", "truePeak", "dBTP", "scale it to this true peak (4x oversampled)\n  e.g. --true-peak -1", "measured true peak ", true,
          [] (const LevelMeter& meter) -> std::optional<double>
          {
              // The true peak is optional in the meter, so it must be tested for presence before
              // its value is read. A missing one and a zero one both end as no measurement.
              if (! meter.truePeak() || *meter.truePeak() <= 0.0)
                  return std::nullopt;
              return juce::Decibels::gainToDecibels (*meter.truePeak());
          },
          "the render is silent" },
        { Kind::loudness, "--loudness", "loudness", "LUFS", "scale it to this integrated loudness (EBU\nR128); 16 and 24-bit files refuse a target\nthat would clip  e.g. --loudness -14",
          "measured ", false, [] (const LevelMeter& meter) { return meter.loudness(); }, "the render is too short or too quiet to measure its loudness" },
    } };
    return table;
}

const LevelTarget::KindInfo& LevelTarget::info() const
{
    // Rows are matched by their kind, not by position, so the table's order may change without
    // breaking this lookup.
    for (const auto& entry : kinds())
        if (entry.kind == kind)
            return entry;
    // Reached only if a kind has no row. Debug builds stop here; release builds go on with the
    // first row, the sample peak.
    jassertfalse;
    return kinds().front();
}

juce::String LevelTarget::describe() const
{
    // Gives the option as it would be typed, followed by the unit: a peak target of -1 reads
    // "--peak -1 dBFS".
    return juce::String (info().option) + " " + numberText (value) + " " + info().unit;
}

juce::String RenderPlan::takeText() const
{
    return "seed " + juce::String (seed) + ", block " + juce::String (blockSize);
}

// Asks the file system first, which sees through links and differing spellings. That needs files
// that exist, so an error, as for an output not yet written, falls back to comparing the resolved
// folder plus the name.
bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const auto same = std::filesystem::equivalent (FileNames::path (a), FileNames::path (b), error);
    return error ? canonicalPath (a) == canonicalPath (b) : same;
}

// Opens the destination and checks it without writing the result. An opened destination is handed
// over through held, which may be null and is left untouched on any failure.
juce::Result checkDestination (const juce::File& destination, const std::vector<juce::File>& inputs, Destination* held)
{
    const auto fail = [&destination] (const juce::String& why)
    { return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": " + why); };

    Destination opened;
    if (auto open = Destination::open (destination, opened); open.failed())
        return open;
    // Only a regular file is ever replaced: a device or a pipe stays what it is.
    sys::Status status {};
    // A status that cannot be read, as when nothing has that name yet, skips the type checks. A
    // directory is tested first because it is not a regular file either and deserves the clearer
    // message.
    if (opened.folder->statusOf (opened.name, &status) == 0)
    {
        if (S_ISDIR (status.st_mode))
            return fail ("it is a directory");
        if (! S_ISREG (status.st_mode))
            return fail (notRegularFile);
    }
    if (opened.folder->writable() != 0)
        return fail ("the folder is not writable (" + systemError (errno) + ")");
    // Callers may pass empty entries for inputs that were not given; these are skipped. The
    // comparison is by file identity, so an input reached through a link is still recognised.
    for (const auto& input : inputs)
        if (input != juce::File() && isSameFile (destination, input))
            return fail ("it is an input of this render, which would be lost");
    if (held != nullptr)
        *held = std::move (opened);
    return juce::Result::ok();
}

// The input is filled only after the open succeeds, so a failure leaves the caller's copy as it
// was. The opened audio is kept in it along with the header's values.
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

// A state passes three tests: its size is within the limit, this plug-in can read it, and the file
// itself names at least one of the plug-in's parameters. The bytes are placed in state before the
// last two, so it holds data even when one of those fails.
juce::Result checkSavedState (const juce::File& file, juce::MemoryBlock& state, const PluginKind& plugin)
{
    const auto path = FileNames::shown (file);
    const auto notOne = path + " is not a saved " + plugin.name + " state";
    std::string bytes;
    bool tooLarge = false;
    // tooLarge separates a file over the limit, which gets its own message, from a read that
    // failed for another reason, whose message is passed on.
    if (auto read = FileNames::readSmallFile (file, Limits::largestStateBytes, bytes, tooLarge); read.failed())
        return tooLarge ? juce::Result::fail (notOne + " (larger than " + Rules::sizeWords (Limits::largestStateBytes) + ")") : read;
    state.replaceAll (bytes.data(), bytes.size());

    const auto tree = plugin.readState (state.getData(), static_cast<int> (state.getSize()));
    if (! tree.isValid())
    {
        // Each plug-in refuses the other's state: say whose it is.
        for (const auto& other : pluginKinds())
            if (&other != &plugin && other.readState (state.getData(), static_cast<int> (state.getSize())).isValid())
                return juce::Result::fail (path + " is " + other.name + "'s state, not " + plugin.name + "'s: render it with --plugin " + other.option);
        return juce::Result::fail (notOne + ": the plug-in would ignore it");
    }

    // What the file itself names, not the tree the plug-in makes of it: Sync's completes it with
    // every parameter it lacks.
    const auto document = StateBlock::parse (state.getData(), static_cast<int> (state.getSize()));
    const auto saved = document != nullptr ? juce::ValueTree::fromXml (*document) : juce::ValueTree();
    // One direct child whose id is a known parameter is enough. A state may therefore name only
    // some of the parameters and still be accepted.
    for (const auto& parameter : plugin.parameters)
        for (const auto& child : saved)
            if (child.getProperty ("id").toString() == parameter.id)
                return juce::Result::ok();
    return juce::Result::fail (notOne + ": it holds none of the parameters");
}

namespace
{
// Resolves options into a plan, one aspect at a time, in the order their messages are given.
class Planner
{
public:
    // The planner keeps references, not copies, so both the options and the plan must outlive it.
    // The flag may be null when the caller does not need to tell usage errors from others.
    Planner (const RenderOptions& optionsToPlan, RenderPlan& planToFill, bool* usageErrorFlag)
        : options (optionsToPlan),
          plan (planToFill),
          isUsageError (usageErrorFlag)
    {
    }

    // The output's format, from its name, and what the format holds.
    juce::Result output()
    {
        if (options.output == juce::File())
            return usage ("give the output file with -o FILE");
        // What is there comes before the name's ending: /dev/null is refused for what it is.
        switch (FileNames::kindOf (options.output))
        {
            case FileNames::Kind::directory:
            return juce::Result::fail ("cannot write " + FileNames::shown (options.output) + ": it is a directory");
            case FileNames::Kind::other:
                return juce::Result::fail ("cannot write " + FileNames::shown (options.output) + ": " + notRegularFile);
            case FileNames::Kind::missing:
            case FileNames::Kind::regular:
                break;
        }
        const auto format = formatForFile (options.output);
        if (! format)
            return usage ("unknown output format '" + shortened (options.output.getFileExtension()) + "' (known: " + knownFormats (".") + ")");
        // Needs the format found just above, since the depths allowed depend on it. A 32-bit
        // request for a format without float samples ends here, before any audio is opened.
        if (! holdsBitDepth (*format, options.bitDepth))
            return usage (formatName (*format) + " files hold " + Rules::choiceWords (bitDepths (*format)) + "-bit samples; " + juce::String (options.bitDepth)
                          + "-bit float is for " + formatsHolding (options.bitDepth));
        if (options.spectrogram != juce::File() && ! options.spectrogram.hasFileExtension ("png"))
            return usage ("the spectrogram is a PNG picture: name it .png, not '" + shortened (options.spectrogram.getFileName()) + "'");
        plan.format = *format;
        plan.bitDepth = options.bitDepth;
        plan.blockSize = options.blockSize;
        plan.plugin = options.plugin;
        return juce::Result::ok();
    }

    // The song the render plays: one tempo, or a map of changes; from its start bar.
    juce::Result song()
    {
        // The two sources of tempo exclude each other. Past these checks at most one is set, and
        // with neither plan.song stays empty, which later steps test before they use bars.
        if (options.tempo && ! options.song.empty())
            return usage ("--bpm and --song both give the tempo; give one");
        if (options.startBar && ! options.tempo && options.song.empty())
            return usage ("--start-bar is a bar of the song: add --bpm B or --song MAP");
        if (options.plugin->followsSong && ! options.tempo && options.song.empty())
            return usage (juce::String (options.plugin->name) + " follows a song: give its tempo with --bpm B or --song MAP");
        // A plain tempo becomes a song with a single change at bar 1, so the later steps do their
        // bar arithmetic through one type. Without a start bar the render begins at bar 1.
        if (options.tempo)
            plan.song = Song ({ SongChange { 1, options.tempo->bpm, options.tempo->beatsPerBar, 4 } }, options.startBar.value_or (1), false);
        else if (! options.song.empty())
            plan.song = Song (options.song, options.startBar.value_or (1), true);
        return juce::Result::ok();
    }

    // The audio: a file, or silence of a length; either within the longest render.
    juce::Result audio()
    {
        if (auto source = options.input != juce::File() ? inputFile() : silence(); source.failed())
            return source;
        // Lengths are rounded to whole samples, which can add up to half a sample. The allowance
        // keeps a render of exactly the longest length from being refused for that rounding.
        if (plan.seconds() > Limits::longestRenderSeconds + 0.5 / plan.sampleRate)
            return juce::Result::fail ("the render would last " + secondsText (plan.seconds()) + "; the longest is " + Rules::longestRenderText());
        // Silence of 0.00001 s at 48000 Hz is 0.48 samples and rounds to 0, so it is refused here.
        // automation() divides by the sample count and relies on this check.
        if (plan.numSamples < 1)
            return juce::Result::fail ("the render would be shorter than one sample");
        return juce::Result::ok();
    }

    // Known parameters, values in range, positions in order and inside the render, each parameter
    // moved by one source.
    juce::Result automation()
    {
        for (size_t i = 0; i < options.automation.size(); ++i)
        {
            // Works on a copy, because the options are constant and bar positions are rewritten as
            // fractions below.
            auto resolved = options.automation[i];
            const auto& id = resolved.parameterID;

            // Looks only at earlier entries, so each pair is compared once and the message names
            // the sources in the order they were given.
            for (size_t j = 0; j < i; ++j)
                if (options.automation[j].parameterID == id)
                    return usage ("'" + id + "' is given twice (" + options.automation[j].source + " and " + resolved.source
                                  + "): a parameter takes one value, sweep or curve");

            if (auto values = resolved.checkValues(); values.failed())
                return usage (values.getErrorMessage());

            for (size_t p = 0; p < resolved.points.size(); ++p)
            {
                auto& point = resolved.points[p];
                // Taken before the conversion below, so that messages show the position as the
                // user wrote it, such as "6.5b", not the fraction it becomes.
                const auto shown = numberText (point.position) + (point.inBars ? "b" : "");

                if (point.inBars)
                {
                    if (! plan.song)
                        return usage ("the curve for '" + id + "' has bar positions: add --bpm B");
                    const auto sample = plan.song->sampleAtBars (point.position, plan.sampleRate);
                    // The render's own length is rounded to whole samples: its last bar line is inside it.
                    if (sample > static_cast<double> (plan.numSamples) + 0.5)
                    {
                        const auto message = "curve position " + shown + " for '" + id + "' is outside the render ("
                                             + juce::String (plan.song->barsAtSample (static_cast<double> (plan.numSamples), plan.sampleRate), 2) + " bars)";
                        // The length of an input comes from its file, so the mismatch is not
                        // visible in the command line alone. For silence it is, which makes it a
                        // usage error.
                        return plan.input ? juce::Result::fail (message) : usage (message);
                    }
                    point.position = juce::jmin (1.0, sample / static_cast<double> (plan.numSamples));
                    point.inBars = false;
                }

                // The point before has already been converted, so fractions and bars compare in
                // one unit. In a render of 8 bars at a steady tempo, 0.5 followed by 4b gives 0.5
                // twice and is refused, as equal positions are not allowed.
                if (p > 0 && point.position <= resolved.points[p - 1].position)
                    return usage ("curve positions for '" + id + "' must increase: " + shown + " does not come after the point before it");
            }
            // Points that reach here are all fractions from the start of the render, as valueAt()
            // requires.
            plan.automation.push_back (std::move (resolved));
        }
        plan.target = options.target;
        return juce::Result::ok();
    }

    // The values to start from: a preset or a saved state, not both.
    juce::Result start()
    {
        plan.preset = options.preset;
        // Checked before the state is read, so a contradiction is reported as such even if the
        // state file is unreadable.
        if (options.preset != nullptr && options.stateToLoad != juce::File())
            return usage ("--preset and --state each give the values to start from; give one");
        if (options.stateToLoad != juce::File())
            return checkSavedState (options.stateToLoad, plan.state, *options.plugin);
        return juce::Result::ok();
    }

    // The take: the musical time its tags state, and the seed that reproduces it with the block size.
    juce::Result take()
    {
        if (plan.song)
        {
            const auto beatsPerSecond = plan.song->atStart().bpm / 60.0;
            // Given bars are converted directly, which avoids the rounding to whole samples.
            // Otherwise the beats follow from the length of the audio.
            plan.beats = options.bars ? plan.song->quartersForBars (*options.bars) : plan.song->quartersIn (plan.numSamples, plan.sampleRate);
            const auto wholeBeats = juce::jmax (1.0, std::round (plan.beats));
            // The difference is turned into seconds, and up to a millisecond is accepted. Ten
            // seconds at 128 BPM are 21.33 beats; the nearest whole number is 21, and the 0.33
            // left over is about 0.16 s, so a warning is added. It never stops the render.
            if (std::abs (plan.beats - wholeBeats) / beatsPerSecond > 0.001)
                plan.warnings.add ("the audio lasts " + juce::String (plan.beats, 2) + " beats" + atTempo()
                                   + "; its tempo tag says " + numberText (wholeBeats) + ", so a DAW may stretch it slightly");
        }

        if (options.seed)
        {
            plan.seed = *options.seed;
        }
        else
        {
            std::random_device device;
            // The remainder lies between 0 and 2147483646, so the seed lies between 1 and
            // 2147483647 and is never 0. seedChosen records that it was drawn here and not given.
            plan.seed = static_cast<juce::int64> (device() % 2147483647u) + 1;
            plan.seedChosen = true;
        }
        return juce::Result::ok();
    }

    // Where it goes: distinct files, none of them an input.
    juce::Result destinations()
    {
        const std::vector<juce::File> inputs { options.input, options.stateToLoad };
        // The output needs no test for being empty, since output() has already refused that. The
        // two others join only when given.
        std::vector<std::pair<juce::String, juce::File>> named { { "-o", options.output } };
        if (options.stateToSave != juce::File())
            named.emplace_back ("--save-state", options.stateToSave);
        if (options.spectrogram != juce::File())
            named.emplace_back ("--spectrogram", options.spectrogram);

        // A caller that has checked the destinations itself skips this block, and the plan's held
        // destinations then stay as planRender() reset them. The comparison between the outputs
        // below runs either way.
        if (! options.destinationsChecked)
        {
            // Both arrays must keep the same order: the index pairs each file with the place that
            // holds its opened destination.
            Destination* held[] = { &plan.outputDestination, &plan.stateDestination, &plan.spectrogramDestination };
            const juce::File* files[] = { &options.output, &options.stateToSave, &options.spectrogram };
            for (size_t i = 0; i < std::size (files); ++i)
                if (*files[i] != juce::File())
                    if (auto writable = checkDestination (*files[i], inputs, held[i]); writable.failed())
                    return writable;
        }
        if (auto distinct = checkDistinct (named); distinct.failed())
            return usage (distinct.getErrorMessage());

        plan.output = options.output;
        plan.stateToSave = options.stateToSave;
        plan.spectrogram = options.spectrogram;
        plan.thumbnailWidth = options.thumbnailWidth;
        plan.thumbnailHeight = options.thumbnailHeight;
        return juce::Result::ok();
    }

private:
    // A contradiction the command line's text shows, as opposed to a problem with a file.
    juce::Result usage (const juce::String& message) const
    {
        if (isUsageError != nullptr)
            *isUsageError = true;
        return juce::Result::fail (message);
    }

    juce::Result inputFile()
    {
        // Refused before the file is opened: the header decides channels and rate, and an option
        // that had no effect would mislead.
        if (options.numChannels)
            return usage ("--channels applies to generated silence; an input file brings its own channels");
        if (options.sampleRate)
            return usage ("--sample-rate applies to generated silence; an input file brings its own rate");

        InputFile input;
        if (auto read = readInputHeader (options.input, input); read.failed())
            return read;
        // Whether plan.input is set also tells automation() later if the length came from a file.
        plan.input = input;
        plan.numChannels = input.numChannels;
        plan.sampleRate = input.sampleRate;
        plan.numSamples = input.numSamples;

        if (! options.bars)
            return juce::Result::ok();
        if (! plan.song)
            return usage ("--bars needs a tempo: add --bpm B");
        // Bars describe the file: its tags must not claim a length it does not have.
        const auto expected = plan.song->samplesForBars (*options.bars, plan.sampleRate);
        // The tolerance is one millisecond, or 48 samples at 48000 Hz. Eight bars of 4/4 at 120
        // BPM are 768000 samples: a file of 768040 passes, one of 768100 is refused.
        if (std::abs (static_cast<double> (expected - plan.numSamples)) > plan.sampleRate * 0.001)
            return juce::Result::fail (numberText (*options.bars) + " bars" + atTempo() + " last "
                                       + secondsText (static_cast<double> (expected) / plan.sampleRate) + ", but " + input.file.getFileName() + " lasts "
                                       + secondsText (plan.seconds()) + ": leave out --bars to tag the file with its own length");
        return juce::Result::ok();
    }

    juce::Result silence()
    {
        plan.numChannels = options.numChannels.value_or (2);
        plan.sampleRate = options.sampleRate.value_or (48000.0);
        if (options.bars)
        {
            if (! plan.song)
                return usage ("--bars needs a tempo: add --bpm B");
            // At a rate of one sample per second the sample position is the time in seconds: 8
            // bars of 4/4 at 120 BPM give 16. Testing this before counting samples lets an
            // excessive length be reported as a usage error.
            const auto seconds = plan.song->sampleAtBars (*options.bars, 1.0);
            if (seconds > Limits::longestRenderSeconds)
                return usage (numberText (*options.bars) + " bars" + atTempo() + " would last "
                              + secondsText (seconds) + "; the longest render is " + Rules::longestRenderText());
            plan.numSamples = plan.song->samplesForBars (*options.bars, plan.sampleRate);
            return juce::Result::ok();
        }
        // audio() tests the length again, but only as a plain failure. Here the option itself is
        // at fault, and the test also keeps a huge value away from the rounding to an integer
        // below.
        if (options.silenceSeconds > Limits::longestRenderSeconds)
            return usage ("--silence " + numberText (options.silenceSeconds) + " would last " + numberText (options.silenceSeconds)
                          + " s; the longest render is " + Rules::longestRenderText());
        plan.numSamples = static_cast<juce::int64> (std::llround (options.silenceSeconds * plan.sampleRate));
        return juce::Result::ok();
    }

    // " at 128 BPM", or " of the song" for a map of changes.
    juce::String atTempo() const
    {
        // Reads plan.song without testing it, so callers must first make sure that there is one.
        return plan.song->isMap() ? juce::String (" of the song") : " at " + numberText (plan.song->atStart().bpm) + " BPM";
    }

    const RenderOptions& options;
    RenderPlan& plan;
    bool* isUsageError;
};
} // namespace

juce::Result planRender (const RenderOptions& options, RenderPlan& plan, bool* isUsageError)
{
    // Starts from an empty plan, so nothing from an earlier call survives. After a failure the
    // plan may be partly filled and should not be rendered.
    plan = {};
    if (isUsageError != nullptr)
        *isUsageError = false;

    Planner planner (options, plan, isUsageError);
    // The order matters beyond the messages: audio() needs the song for lengths in bars, while
    // automation() and take() need the sample count that audio() sets. The first failure ends the
    // planning.
    for (const auto step : { &Planner::output, &Planner::song, &Planner::audio, &Planner::automation, &Planner::start, &Planner::take, &Planner::destinations })
        if (auto resolved = (planner.*step)(); resolved.failed())
            return resolved;
    return juce::Result::ok();
}
