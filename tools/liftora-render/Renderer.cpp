// SPDX-License-Identifier: GPL-3.0-or-later
#include "Renderer.h"

#include "FileNames.h"
#include "Interruption.h"
#include "LevelMeter.h"
#include "Sonogram.h"
#include "Text.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
// Silence has no logarithm, so a gain of 0 gives the floor of -100 dB, the same value
// RenderSummary's levels start from; a gain of 0.5 gives about -6.02.
double toDecibels (double gain)
{
    return juce::Decibels::gainToDecibels (gain, -100.0);
}

// A negative number brings its own minus sign, so only the plus is added: 1.5 becomes "+1.50" and
// -3 becomes "-3.00".
juce::String signedDb (double db)
{
    return (db >= 0.0 ? "+" : "") + juce::String (db, 2);
}

std::unique_ptr<juce::AudioFormat> makeFormat (FileFormat format)
{
    // There is no default label, so a compiler can point out a format added to the enum but not
    // here; wav leaves the switch for the final return.
    switch (format)
    {
        case FileFormat::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case FileFormat::aiff:
            return std::make_unique<juce::AiffAudioFormat>();
        case FileFormat::wav:
            break;
    }
    return std::make_unique<juce::WavAudioFormat>();
}

// What DAWs read to place and stretch a clip (the ACID chunk in WAV files), and in words, wherever
// the format keeps text, the tempo and length and what makes the take reproducible. FLAC through
// JUCE keeps no text.
juce::StringPairArray describeFile (const RenderPlan& plan)
{
    juce::String text;
    juce::StringPairArray metadata;

    if (plan.song)
    {
        // The tags hold one tempo and meter: those the render starts with.
        const auto& song = *plan.song;
        const auto& start = song.atStart();
        // The beat tag is a whole number and at least 1: 7.6 beats become 8, and 0.3 would round
        // to 0 but is raised to 1.
        const auto wholeBeats = juce::jmax (static_cast<juce::int64> (1), static_cast<juce::int64> (std::llround (plan.beats)));
        const auto bars = song.barsAtSample (static_cast<double> (plan.numSamples), plan.sampleRate);
        // A map is named by its whole text because its bars may differ in length. A single tempo
        // needs only a division: 8 beats at 4 quarters per bar are 2 bars.
        if (song.isMap())
            text = "song " + song.mapText() + ", from bar " + juce::String (song.startBar()) + ", " + juce::String (bars, 2) + " bars (" + juce::String (wholeBeats)
                   + " beats), " + juce::String (plan.seconds(), 3) + " s, ";
        else
            text = juce::String (start.bpm) + " BPM, " + juce::String (plan.beats / start.quartersPerBar()) + " bars of " + juce::String (start.numerator) + "/4 ("
                   + juce::String (wholeBeats) + " beats), " + (song.startBar() != 1 ? "from bar " + juce::String (song.startBar()) + ", " : juce::String())
                   + juce::String (plan.seconds(), 3) + " s, ";

        if (plan.format == FileFormat::wav)
        {
            metadata.set (juce::WavAudioFormat::acidOneShot, "0");
            metadata.set (juce::WavAudioFormat::acidStretch, "1");
            metadata.set (juce::WavAudioFormat::acidRootSet, "0");
            metadata.set (juce::WavAudioFormat::acidDiskBased, "0");
            metadata.set (juce::WavAudioFormat::acidizerFlag, "0");
            metadata.set (juce::WavAudioFormat::acidBeats, juce::String (wholeBeats));
            metadata.set (juce::WavAudioFormat::acidNumerator, juce::String (start.numerator));
            metadata.set (juce::WavAudioFormat::acidDenominator, juce::String (start.denominator));
            metadata.set (juce::WavAudioFormat::acidTempo, juce::String (start.bpm));
        }
    }
    // Added outside the song's branch, so a render without a tempo still carries its seed and
    // block size.
    text << plan.takeText();

    if (plan.format == FileFormat::wav)
    {
        // The same text goes into two chunks because readers differ in which one they show; the
        // broadcast description is a field of fixed size, while the comment is not.
        metadata.set (juce::WavAudioFormat::bwavDescription, text);
        metadata.set (juce::WavAudioFormat::bwavOriginator, "liftora-render");
        metadata.set (juce::WavAudioFormat::riffInfoComment2, text);
        metadata.set (juce::WavAudioFormat::riffInfoSoftware, "liftora-render");
    }
    else if (plan.format == FileFormat::aiff)
    {
        // In AIFF the text travels as a single cue note at time 0. The count must agree with the
        // numbered keys: one note means index 0 only.
        metadata.set ("NumCueNotes", "1");
        metadata.set ("CueNote0TimeStamp", "0");
        metadata.set ("CueNote0Identifier", "0");
        metadata.set ("CueNote0Text", text);
    }
    return metadata;
}

// The writer owns the stream it is given; this one leaves the staged file to the set of outputs,
// so that it can still be read back and synced once the writer has finished the header.
class BorrowedStream final : public juce::OutputStream
{
public:
    // Only a reference is kept, so the staged file must outlive the writer that owns this stream.
    explicit BorrowedStream (StagedFile& target)
        : stream (target)
    {
    }

    void flush() override { stream.flush(); }
    // Seeking has to reach the real file: a writer goes back to the start to fill in sizes it
    // knows only at the end.
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return stream.write (data, numBytes); }

private:
    StagedFile& stream;
};

// Only float samples go above full scale.
juce::String floatAdvice()
{
    return "--bits 32 with " + formatsHolding (32);
}

// The sink may change the block in place (a level target's gain) before it is written.
using Sink = std::function<juce::Result (juce::AudioBuffer<float>& block, int numSamples)>;

/** The song as a host's transport plays it: each block's position computed from the song's map
    at its first sample. */
class SongPlayHead final : public juce::AudioPlayHead
{
public:
    // The song is referenced, not copied; it belongs to the plan, which outlives the run.
    SongPlayHead (const Song& songToPlay, double rate)
        : song (songToPlay),
          sampleRate (rate)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    // Call this before each block is processed. The position is stored, so however often the
    // plug-in asks within a block it gets the same answer.
    void moveTo (juce::int64 sample) { position = song.positionAt (sample, sampleRate); }

private:
    const Song& song;
    double sampleRate;
    PositionInfo position;
};

/** The processor, set up as a host would, run over the plan's audio block by block. A plug-in
    that follows the song gets a playhead, and blocks cut where the tempo or meter changes, as a
    host gives a short block there: each block's position is then the song's own. */
juce::Result runProcessor (const RenderPlan& plan, const Sink& sink, const Progress& progress, const BlockObserver& observe, juce::MemoryBlock* finalState = nullptr)
{
    const auto& plugin = *plan.plugin;
    const auto processorOwner = plugin.create();
    auto& processor = *processorOwner;

    // A count other than 1 is treated as stereo, while the buffers further down take
    // plan.numChannels as it is, so the two agree only for 1 or 2 channels.
    const auto channelSet = plan.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refused a " + juce::String (plan.numChannels) + "-channel layout");

    // Kept in step with plan.automation: parameters[i] is driven by automation[i], so neither list
    // may be reordered or filtered alone.
    std::vector<juce::RangedAudioParameter*> parameters;
    for (const auto& automation : plan.automation)
        parameters.push_back (plugin.parameterIn (processor, automation.parameterID));

    // The state goes in first because restoring it can replace values set earlier; the preset then
    // overrides it, and the automation overrides both.
    if (! plan.state.isEmpty())
        processor.setStateInformation (plan.state.getData(), static_cast<int> (plan.state.getSize()));
    if (plan.preset != nullptr)
        plugin.applyPreset (processor, plan.preset->index);

    // The position is a fraction of the render. The automation speaks in the parameter's own
    // units, while a host sets values from 0 to 1, hence the conversion.
    const auto automate = [&] (double position)
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost (parameters[i]->convertTo0to1 (plan.automation[i].valueAt (position)));
    };

    // The processor is given a pointer to this object, so it lives in the function's scope and not
    // inside the branch that fills it.
    std::optional<SongPlayHead> playHead;
    std::vector<juce::int64> cuts;
    if (plugin.followsSong && plan.song)
    {
        playHead.emplace (*plan.song, plan.sampleRate);
        processor.setPlayHead (&*playHead);
        cuts = plan.song->changeSamples (plan.sampleRate);
    }

    // The starting values are set before the processor is prepared, so whatever it derives from
    // its parameters while preparing matches the first block.
    automate (0.0);
    // In JUCE, prepareToPlay does not itself record the rate and block size that the processor's
    // getters return; a host sets them with this call first.
    processor.setRateAndBufferSizeDetails (plan.sampleRate, plan.blockSize);
    processor.prepareToPlay (plan.sampleRate, plan.blockSize);
    // Each pass builds a new processor and gives it the same seed, so the pass that is written
    // repeats the one that was measured and the gain found there still fits.
    plugin.reseed (processor, plan.seed);

    // The input that was opened when the render was planned, from its start for each pass.
    AudioInput* input = plan.input ? plan.input->audio.get() : nullptr;
    // Both passes of a level target share this handle, and the first leaves it at the end of the
    // audio.
    if (input != nullptr)
        if (auto rewound = input->rewind(); rewound.failed())
            return rewound;

    juce::AudioBuffer<float> buffer (plan.numChannels, plan.blockSize);
    juce::MidiBuffer midi;
    auto nextCut = cuts.begin();

    // The loop has no step of its own: position moves to blockEnd, because a cut can make a block
    // shorter than blockSize.
    for (juce::int64 position = 0; position < plan.numSamples;)
    {
        if (Interruption::requested())
            return Interruption::interrupted();

        // Cuts at or before the position are spent. Keeping one would give a block of no length
        // and the loop would stop advancing. The cuts must be in ascending order for this single
        // walk to work.
        while (nextCut != cuts.end() && *nextCut <= position)
            ++nextCut;
        auto blockEnd = juce::jmin (position + plan.blockSize, plan.numSamples);
        // With blocks of 512 and a change at sample 700, the blocks run 0 to 512, 512 to 700, then
        // 700 to 1212.
        if (nextCut != cuts.end())
            blockEnd = juce::jmin (blockEnd, *nextCut);
        const auto numSamples = static_cast<int> (blockEnd - position);

        // A view of the first numSamples of the one buffer, so short blocks need no allocation and
        // the plug-in sees the true length.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), plan.numChannels, numSamples);
        if (input != nullptr)
        {
            if (auto read = input->read (block, numSamples); read.failed())
                return read;
        }
        else
        {
            // The plug-in works in place, so without this the silent input would be the previous
            // block's output.
            block.clear();
        }

        // Values are set once per block, at its first sample: block start 512 of 1024 samples
        // gives 0.5. The exact end, 1.0, is therefore never applied.
        automate (static_cast<double> (position) / static_cast<double> (plan.numSamples));
        if (playHead)
            playHead->moveTo (position);
        if (observe)
            observe (position, processor);
        processor.processBlock (block, midi);

        if (auto sunk = sink (block, numSamples); sunk.failed())
            return sunk;
        position = blockEnd;
        // Progress counts the block just finished, so the last call reports exactly 1.0.
        if (progress)
            progress (static_cast<double> (position) / static_cast<double> (plan.numSamples));
    }

    processor.releaseResources();
    // Read after the last block, so a saved state holds the processor as the automation left it,
    // not as it started.
    if (finalState != nullptr)
        processor.getStateInformation (*finalState);
    // The playhead was declared after the processor and is destroyed before it, so the processor
    // must not keep the pointer.
    processor.setPlayHead (nullptr);
    return juce::Result::ok();
}

// Pictures of a long render take fewer frames, one per column at most: their size and cost stay
// the same whatever its length.
constexpr int spectrogramWidth = 1200, spectrogramHeight = 600;

/** The pass that is written, a block at a time: the level target's gain, the samples a 16 or
    24-bit file clips, the file itself, and the pictures of the blocks' mono mix. */
class TakeWriter
{
public:
    TakeWriter (const RenderPlan& renderPlan, StagedFile& stagedFile, double targetGain)
        : plan (renderPlan),
          file (stagedFile),
          gain (targetGain),
          mono (static_cast<size_t> (renderPlan.blockSize))
    {
        // The hop grows with the length once the render has more frames than columns: 4,800,000
        // samples over 1200 columns give 4000 samples per frame, unless Sonogram::hopSize is
        // larger.
        const auto hopFor = [&] (int width)
        { return static_cast<int> (juce::jmax (static_cast<juce::int64> (Sonogram::hopSize), plan.numSamples / width)); };
        if (plan.spectrogram != juce::File())
            spectrogram.emplace (plan.sampleRate, hopFor (spectrogramWidth));
        if (plan.thumbnailWidth > 0)
            thumbnail.emplace (plan.sampleRate, hopFor (plan.thumbnailWidth));
    }

    // Must succeed before the first add, which uses the writer without checking it.
    juce::Result start()
    {
        const auto format = makeFormat (plan.format);
        writer.reset (format->createWriterFor (new BorrowedStream (file), plan.sampleRate, static_cast<unsigned int> (plan.numChannels), plan.bitDepth, describeFile (plan), 0));
        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + FileNames::shown (plan.output) + " as " + formatName (plan.format));
        return juce::Result::ok();
    }

    juce::Result add (juce::AudioBuffer<float>& block, int numSamples)
    {
        // The gain is exactly 1.0 when there is no level target, and the samples then pass through
        // untouched.
        if (gain != 1.0)
            block.applyGain (static_cast<float> (gain));
        // Counted after the gain and before the write, since the conversion to integers cuts the
        // excess and leaves no trace of it.
        if (plan.bitDepth != 32)
            countClipped (block, numSamples);
        if (! writer->writeFromAudioSampleBuffer (block, 0, numSamples))
            return failedWrite();
        // The pictures are fed only after a successful write and, like the file, show the block
        // with its gain.
        if (spectrogram || thumbnail)
            addToPictures (block, numSamples);
        return juce::Result::ok();
    }

    /** Completes the file's header. */
    juce::Result finish()
    {
        // Destroying the writer is what completes the header, and a destructor cannot report
        // failure, so the file's status is read afterwards. Until then the file is not ready to be
        // read back.
        writer.reset();
        return file.status();
    }

    // Counted per channel: one moment above full scale on both sides of a stereo file adds 2.
    juce::int64 clippedSamples = 0;
    double clippedPeak = 0.0; // the loudest of them, before the cut
    std::optional<Sonogram> spectrogram, thumbnail;

private:
    void countClipped (const juce::AudioBuffer<float>& block, int numSamples)
    {
        for (int channel = 0; channel < plan.numChannels; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            // Exactly 1.0 is not counted. A sample of -1.2 is, and can raise the peak to 1.2,
            // about +1.58 dBFS.
            for (int i = 0; i < numSamples; ++i)
                if (std::abs (samples[i]) > 1.0f)
                {
                    ++clippedSamples;
                    clippedPeak = juce::jmax (clippedPeak, static_cast<double> (std::abs (samples[i])));
                }
        }
    }

    void addToPictures (const juce::AudioBuffer<float>& block, int numSamples)
    {
        // The channels are averaged so the mix cannot exceed the loudest of them: 0.8 and 0.4 give
        // 0.6. The scratch buffer holds blockSize samples, the most a block can have.
        std::fill (mono.begin(), mono.begin() + numSamples, 0.0f);
        for (int channel = 0; channel < plan.numChannels; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            for (size_t i = 0; i < static_cast<size_t> (numSamples); ++i)
                mono[i] += samples[i] / static_cast<float> (plan.numChannels);
        }
        if (spectrogram)
            spectrogram->add (mono.data(), numSamples);
        if (thumbnail)
            thumbnail->add (mono.data(), numSamples);
    }

    // The file's own error says more than the writer's plain false, so it is preferred when there
    // is one.
    juce::Result failedWrite() const
    {
        return file.status().failed() ? file.status() : juce::Result::fail ("cannot write " + FileNames::shown (plan.output));
    }

    const RenderPlan& plan;
    StagedFile& file;
    double gain;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    std::vector<float> mono;
};

// A render that goes nowhere, measured to find the gain a level target asks for.
juce::Result findGain (const RenderPlan& plan, RenderSummary& summary, double& gain, const std::function<void (double)>& progress)
{
    // The plan must have a target; render checks that before calling.
    const auto& target = *plan.target;
    const auto& kind = target.info();
    LevelMeter meter (plan.numChannels, plan.sampleRate, kind.needsTruePeak);
    // The sink only listens and leaves the block as it is. The observer is left empty, so it sees
    // the written pass alone.
    if (auto measured = runProcessor (plan, [&meter] (juce::AudioBuffer<float>& block, int numSamples)
            { meter.add (block, numSamples); return juce::Result::ok(); },
            progress,
            {});
        measured.failed())
        return measured;

    const auto option = target.describe();
    const auto level = kind.measure (meter);
    if (! level)
        return juce::Result::fail ("cannot reach " + option + ": " + kind.unmeasurable);
    const auto measured = *level;

    // A target of -14 with -20 measured needs +6 dB, a factor of about 1.995.
    const auto gainDb = target.value - measured;
    gain = std::pow (10.0, gainDb / 20.0);

    // Integer samples stop at full scale; only a float file can hold what lies above it.
    const auto peakAfter = meter.samplePeak() * gain;
    // The sample peak decides here whatever kind the target is: a peak of 0.8 times 1.995 is about
    // 1.596, or +4.06 dBFS, and is refused. The small margin keeps a target of exactly 0 dBFS from
    // failing on rounding.
    if (plan.bitDepth != 32 && peakAfter > 1.0 + 1.0e-6)
        return juce::Result::fail (option + " needs " + signedDb (gainDb) + " dB of gain, which puts the sample peak at "
                                   + signedDb (juce::Decibels::gainToDecibels (peakAfter)) + " dBFS, above 0 dBFS in a "
                                   + juce::String (plan.bitDepth) + "-bit file (lower the target or use " + floatAdvice() + ")");

    summary.gainDb = gainDb;
    summary.levelNote = kind.measured + juce::String (measured, 2) + " " + kind.unit + ", gain " + signedDb (gainDb) + " dB";
    return juce::Result::ok();
}

// The written file, read back through the same reader as any input: its own peak and loudness,
// and its true peak when that was the target (4x oversampling costs more than the plug-in itself).
juce::Result measureWritten (const StagedFile& written, bool withTruePeak, RenderSummary& summary)
{
    std::shared_ptr<AudioInput> reader;
    // Opened through the descriptor because the file is still staged and its destination does not
    // hold it yet.
    if (auto opened = AudioInput::openDescriptor (written.descriptor(), FileNames::shown (written.destination()), reader); opened.failed())
        return juce::Result::fail ("cannot read back " + FileNames::shown (written.destination()) + " after writing it (" + opened.getErrorMessage() + ")");

    const auto numChannels = reader->numChannels();
    LevelMeter meter (numChannels, reader->sampleRate(), withTruePeak);
    constexpr int chunk = 16384;
    juce::AudioBuffer<float> buffer (numChannels, chunk);
    for (juce::int64 position = 0; position < reader->numSamples(); position += chunk)
    {
        if (Interruption::requested())
            return Interruption::interrupted();
        // The last chunk is shorter: 40000 samples are read as 16384, 16384 and 7232.
        const auto count = static_cast<int> (juce::jmin (static_cast<juce::int64> (chunk), reader->numSamples() - position));
        if (auto read = reader->read (buffer, count); read.failed())
            return read;
        meter.add (buffer, count);
    }

    summary.peakDb = toDecibels (meter.samplePeak());
    summary.rmsDb = toDecibels (meter.rms());
    summary.loudnessLufs = meter.loudness();
    if (const auto truePeak = meter.truePeak())
        summary.truePeakDb = toDecibels (*truePeak);
    return juce::Result::ok();
}

// The destination held since planning, or the file's own path for a plan that holds none.
Destination heldOr (const Destination& held, const juce::File& file)
{
    // Without a held folder, the destination is built from the path alone.
    return held.folder != nullptr ? held : Destination { file, nullptr, {} };
}

// One of the smaller outputs (a state, a picture), staged and written whole.
template <typename Write>
juce::Result writeStaged (StagedOutputs& outputs, const Destination& destination, Write&& write)
{
    // Checked before anything is created, so an interrupt does not stage one more file.
    if (Interruption::requested())
        return Interruption::interrupted();
    StagedFile* staged = nullptr;
    if (auto created = outputs.create (destination, staged); created.failed())
        return created;
    // The callback sees a plain stream and reports success as a bool; when it fails, the staged
    // file's own error is given first, as for the audio.
    if (! write (static_cast<juce::OutputStream&> (*staged)))
    {
        if (auto status = staged->status(); status.failed())
            return status;
        return juce::Result::fail ("cannot write " + FileNames::shown (destination.file));
    }
    // A true from the callback is not enough: the file may have recorded an error the callback did
    // not notice.
    return staged->status();
}
} // namespace

juce::String RenderSummary::describe (const juce::File& output) const
{
    // Call this after a successful render: the sample rate is 0 until then, and the length is
    // divided by it. Parts that were not measured are left out of the line.
    return juce::String (static_cast<double> (numSamples) / sampleRate, 2) + " s, "
           + juce::String (numChannels) + " ch, " + juce::String (static_cast<int> (sampleRate)) + " Hz -> "
           + FileNames::shownWhole (output)
           + " | peak " + juce::String (peakDb, 2) + " dBFS"
           + (truePeakDb ? " | true peak " + juce::String (*truePeakDb, 2) + " dBTP" : juce::String())
           + " | RMS " + juce::String (rmsDb, 2) + " dBFS"
           + (loudnessLufs ? " | " + juce::String (*loudnessLufs, 2) + " LUFS" : juce::String())
           + (levelNote.isNotEmpty() ? " | " + levelNote : juce::String())
           + " | " + take + " | "
           + juce::String (realTimeFactor, 1) + "x real time";
}

juce::String RenderSummary::clippingWarning (const juce::File& output) const
{
    if (clippedSamples == 0)
        return {};
    return "warning: " + juce::String (clippedSamples) + " samples of " + output.getFileName() + " were clipped at 0 dBFS (they reached "
           + signedDb (clippedPeakDb) + " dBFS, more than a " + juce::String (bitDepth) + "-bit file holds): lower the level or use " + floatAdvice();
}

juce::Result render (const RenderPlan& plan, StagedOutputs& outputs, RenderSummary& summary, const Progress& progress, const BlockObserver& observeBlock)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // With two passes, the first reports 0 to 0.5 and the second 0.5 to 1; a single pass covers
    // the whole range.
    const auto passes = plan.target ? 2.0 : 1.0;
    const auto reportPass = [&progress, passes] (double pass)
    {
        return [&progress, passes, pass] (double fraction)
        {
            if (progress)
                progress ((pass + fraction) / passes);
        };
    };

    // Cleared first, so a summary used for an earlier render keeps none of its optional values;
    // findGain then fills in its own fields, which later steps leave alone.
    summary = {};
    summary.take = plan.takeText();
    summary.bitDepth = plan.bitDepth;

    // -- A level target: measured on a first pass, so that memory never holds the whole render ---
    double gain = 1.0;
    // Done before any output is created, so a target that cannot be reached leaves nothing staged.
    if (plan.target)
        if (auto found = findGain (plan, summary, gain, reportPass (0.0)); found.failed())
            return found;

    // -- The pass that is written ---------------------------------------------------------------
    StagedFile* audioFile = nullptr;
    if (auto created = outputs.create (heldOr (plan.outputDestination, plan.output), audioFile); created.failed())
        return created;

    TakeWriter take (plan, *audioFile, gain);
    if (auto opened = take.start(); opened.failed())
        return opened;
    juce::MemoryBlock finalState;
    // The pass index is passes - 1, the last one, whether or not a measuring pass came before.
    if (auto written = runProcessor (
            plan, [&take] (juce::AudioBuffer<float>& block, int numSamples) { return take.add (block, numSamples); }, reportPass (passes - 1.0), observeBlock, &finalState);
        written.failed())
        return written;
    if (auto finished = take.finish(); finished.failed())
        return finished;

    if (auto measured = measureWritten (*audioFile, plan.target && plan.target->info().needsTruePeak, summary); measured.failed())
        return measured;
    summary.clippedSamples = take.clippedSamples;
    // With nothing clipped the peak is 0 and this gives the -100 dB floor.
    summary.clippedPeakDb = toDecibels (take.clippedPeak);

    // -- The other outputs -----------------------------------------------------------------------
    if (plan.stateToSave != juce::File())
    {
        if (auto saved = writeStaged (outputs, heldOr (plan.stateDestination, plan.stateToSave), [&finalState] (juce::OutputStream& out)
                { return out.write (finalState.getData(), finalState.getSize()); });
            saved.failed())
            return saved;
    }

    if (take.spectrogram)
    {
        // Drawing is handed the interrupt check too. A picture interrupted midway is not written,
        // since writeStaged looks for the interrupt before staging.
        const auto image = take.spectrogram->draw (spectrogramWidth, spectrogramHeight, Interruption::requested);
        juce::PNGImageFormat png;
        if (auto drawn = writeStaged (outputs, heldOr (plan.spectrogramDestination, plan.spectrogram), [&] (juce::OutputStream& out)
                { return png.writeImageToStream (image, out); });
            drawn.failed())
            return drawn;
    }

    if (take.thumbnail)
        summary.thumbnail = take.thumbnail->draw (plan.thumbnailWidth, plan.thumbnailHeight, Interruption::requested);
    // The thumbnail does not go through writeStaged, so an interrupt while it was drawn has to be
    // caught here.
    if (Interruption::requested())
        return Interruption::interrupted();

    // The time covers both passes, the read-back and the pictures: 60 s of audio finished in 2 s
    // is 30x real time.
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    summary.numSamples = plan.numSamples;
    summary.numChannels = plan.numChannels;
    summary.sampleRate = plan.sampleRate;
    summary.realTimeFactor = elapsedSeconds > 0.0 ? plan.seconds() / elapsedSeconds : 0.0;
    return juce::Result::ok();
}

juce::Result renderFile (const RenderPlan& plan, RenderSummary& summary, const Progress& progress, const BlockObserver& observeBlock)
{
    StagedOutputs outputs;
    // A failure returns before the commit, so the destinations are not replaced by a partial set
    // of outputs.
    if (auto rendered = render (plan, outputs, summary, progress, observeBlock); rendered.failed())
        return rendered;
    return outputs.commit();
}
