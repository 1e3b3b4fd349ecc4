// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/SyncRiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

// A song played by a host of our own: its tempo, meters, loop, jumps and stops give the true song
// position of every sample, and what a host's playhead says at the start of each block. The
// expected rise is worked out here from that song, in this file's own arithmetic.
namespace
{
using PositionInfo = juce::AudioPlayHead::PositionInfo;

constexpr double stepsPerBeat = 128.0; // the grid: 1/128 of a quarter note

struct Meter
{
    double beat; // where it starts, in quarter notes: on a bar line of the meter before
    int numerator, denominator;
};

/** What of the position the host gives. */
enum class Gives
{
    everything,
    noBars, // position, tempo and meter, no bar start or bar count
    barStartOnly,
    barCountOnly,
    barNumberTimesFour, // a "bar start" of four quarter notes per bar number, past the position
    noPosition,
    noTempo
};

struct Rise
{
    int lengthIndex = 2; // 4 bars
    int startBar = 1;
    bool once = false;
    float fromHz = 200.0f, toHz = 8000.0f;
    RiseCurve curve = RiseCurve::octaves;
    float swellDb = -12.0f;
};

struct Song
{
    const char* name;
    double sampleRate;
    double bpm;
    double seconds;
    Rise rise;
    std::vector<Meter> meters { { 0.0, 4, 4 } };
    double bpmPerSecond = 0.0; // a ramp from the first sample on
    double startBeat = 0.0;
    double loopStart = 0.0, loopEnd = 0.0; // looping while loopEnd > loopStart
    struct Jump
    {
        double second, toBeat;
    };
    std::vector<Jump> jumps {};
    double stopFrom = -1.0, stopUntil = -1.0; // seconds
    Gives gives = Gives::everything;
    SyncStatus status = SyncStatus::following; // at the end
    float noiseDb = -6.0f, tone = 0.0f, mix = 50.0f, width = 1.0f, peakDb = 0.0f;
};

double barLength (const Meter& meter) { return 4.0 * meter.numerator / meter.denominator; }

/** The song's bars at a beat: whole bars of each earlier meter, then this one's share. */
double barsAtBeat (const Song& song, double beat)
{
    double bars = 0.0;
    for (size_t i = 0; i < song.meters.size(); ++i)
    {
        const auto& meter = song.meters[i];
        const auto next = i + 1 < song.meters.size() ? song.meters[i + 1].beat : HUGE_VAL;
        if (beat < next || i + 1 == song.meters.size())
            return bars + (beat - meter.beat) / barLength (meter);
        bars += std::round ((next - meter.beat) / barLength (meter));
    }
    return bars;
}

const Meter& meterAtBeat (const Song& song, double beat)
{
    size_t index = 0;
    while (index + 1 < song.meters.size() && song.meters[index + 1].beat <= beat)
        ++index;
    return song.meters[index];
}

/** The song as a host with blocks of `blockSize` plays it: a jump or a stop lands at the first
    block start at or after its time, as a host can only move the position there. */
class Playback
{
public:
    Playback (const Song& songToPlay, int blockSize)
        : song (songToPlay)
    {
        const auto atBlock = [&] (double second)
        {
            const auto sample = static_cast<std::int64_t> (std::ceil (second * song.sampleRate));
            return (sample + blockSize - 1) / blockSize * blockSize;
        };

        struct Event
        {
            std::int64_t sample;
            int kind; // 0 jump, 1 stop, 2 start
            double beat;
        };
        std::vector<Event> events;
        for (const auto& jump : song.jumps)
            events.push_back ({ atBlock (jump.second), 0, jump.toBeat });
        if (song.stopFrom >= 0.0)
        {
            events.push_back ({ atBlock (song.stopFrom), 1, 0.0 });
            events.push_back ({ atBlock (song.stopUntil), 2, 0.0 });
        }
        std::sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
            { return a.sample < b.sample; });

        segments.push_back ({ 0, song.startBeat, true });
        for (const auto& event : events)
        {
            const auto here = beatAt (event.sample);
            segments.push_back ({ event.sample, event.kind == 0 ? event.beat : here, event.kind == 1 ? false : event.kind == 2 ? true
                                                                                                                               : segments.back().playing });
        }
    }

    /** The true song position of a sample, in quarter notes. */
    double beatAt (std::int64_t sample) const
    {
        auto segment = segments.front();
        for (const auto& s : segments)
            if (s.sample <= sample)
                segment = s;

        auto beat = segment.beat;
        if (segment.playing)
        {
            const auto t0 = static_cast<double> (segment.sample) / song.sampleRate;
            const auto t1 = static_cast<double> (sample) / song.sampleRate;
            beat += (song.bpm * (t1 - t0) + 0.5 * song.bpmPerSecond * (t1 * t1 - t0 * t0)) / 60.0;
        }

        if (song.loopEnd > song.loopStart && segment.beat < song.loopEnd && beat >= song.loopEnd)
            beat = song.loopStart + std::fmod (beat - song.loopEnd, song.loopEnd - song.loopStart);
        return beat;
    }

    bool playingAt (std::int64_t sample) const
    {
        auto playing = true;
        for (const auto& s : segments)
            if (s.sample <= sample)
                playing = s.playing;
        return playing;
    }

    /** What the host's playhead says for a block starting at `sample`. */
    juce::Optional<PositionInfo> hostPositionAt (std::int64_t sample) const
    {
        if (song.gives == Gives::noPosition)
            return juce::nullopt;

        PositionInfo info;
        const auto beat = beatAt (sample);
        const auto& meter = meterAtBeat (song, beat);
        const auto barIndex = std::floor (barsAtBeat (song, beat) + 1.0e-9);
        const auto barStart = meter.beat + (barIndex - barsAtBeat (song, meter.beat)) * barLength (meter);

        info.setPpqPosition (beat);
        if (song.gives != Gives::noTempo)
            info.setBpm (song.bpm + song.bpmPerSecond * static_cast<double> (sample) / song.sampleRate);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { meter.numerator, meter.denominator });
        if (song.gives == Gives::everything || song.gives == Gives::barStartOnly)
            info.setPpqPositionOfLastBarStart (barStart);
        if (song.gives == Gives::barNumberTimesFour)
            info.setPpqPositionOfLastBarStart (4.0 * (barIndex + 1.0));
        if (song.gives == Gives::everything || song.gives == Gives::barCountOnly)
            info.setBarCount (static_cast<juce::int64> (barIndex));
        info.setIsPlaying (playingAt (sample));
        info.setTimeInSamples (sample);
        if (song.loopEnd > song.loopStart)
        {
            info.setIsLooping (true);
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { song.loopStart, song.loopEnd });
        }
        return info;
    }

private:
    struct Segment
    {
        std::int64_t sample;
        double beat;
        bool playing;
    };

    const Song& song;
    std::vector<Segment> segments;
};

/** The rise at a grid step, as this file reckons it: where in the rise (negative outside a rise
    that plays once), the frequency and the noise level. */
struct Expected
{
    double progress;
    float frequency, noiseDb;
};

Expected expectedAt (const Song& song, std::optional<std::int64_t> step)
{
    const auto& rise = song.rise;
    auto progress = 0.0;

    if (step.has_value())
    {
        const double length = 1 << rise.lengthIndex;
        const auto intoRise = barsAtBeat (song, static_cast<double> (*step) / stepsPerBeat) - (rise.startBar - 1);

        if (rise.once)
            progress = (intoRise < 0.0 || intoRise >= length) ? -1.0 : intoRise / length;
        else
        {
            progress = std::fmod (intoRise, length) / length;
            if (progress < 0.0)
                progress += 1.0;
        }
    }

    const double from = rise.fromHz, to = rise.toHz;
    double hz = from;
    switch (rise.curve)
    {
        case RiseCurve::hertz:
            hz = from + progress * (to - from);
            break;
        case RiseCurve::octaves:
            hz = from * std::exp (progress * std::log (to / from));
            break;
        case RiseCurve::slowFast:
            hz = from * std::exp2 (progress * progress * std::log2 (to / from));
            break;
    }

    return { progress, static_cast<float> (hz), song.noiseDb + static_cast<float> (rise.swellDb * (1.0 - progress)) };
}

template <typename Engine>
void setUp (SyncRiser<Engine>& riser, const Song& song, int blockSize)
{
    const auto& rise = song.rise;
    const std::pair<RelaxedFloat SyncSettings::*, float> values[] {
        { &SyncSettings::length, static_cast<float> (rise.lengthIndex) },
        { &SyncSettings::startBar, static_cast<float> (rise.startBar) },
        { &SyncSettings::mode, rise.once ? 1.0f : 0.0f },
        { &SyncSettings::fromHz, rise.fromHz },
        { &SyncSettings::toHz, rise.toHz },
        { &SyncSettings::curve, static_cast<float> (rise.curve) },
        { &SyncSettings::swellDb, rise.swellDb },
        { &SyncSettings::noiseDb, song.noiseDb },
        { &SyncSettings::tone, song.tone },
        { &SyncSettings::mix, song.mix },
        { &SyncSettings::width, song.width },
        { &SyncSettings::peakDb, song.peakDb },
    };
    for (const auto& [setting, value] : values)
        riser.settings.*setting = value;

    riser.reseed (0x5eed);
    riser.prepare (song.sampleRate, blockSize, 2);
}

/** Plays a whole song through the riser in blocks of `blockSize`, in place. */
template <typename Engine>
void play (SyncRiser<Engine>& riser, const Song& song, int blockSize, juce::AudioBuffer<float>& audio)
{
    const Playback playback (song, blockSize);
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto count = std::min (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, count);
        riser.process (block, playback.hostPositionAt (start));
    }
}

/** Stands in for the engine and notes what it is given. The input samples are their own song
    sample numbers, so the first sample of each piece says where the piece starts; the engine
    marks what it renders with -1. */
struct RecordingEngine
{
    struct Piece
    {
        std::int64_t firstSample;
        int length;
        float freq, noiseDb, tone, mix, width, peakDb;
    };

    void prepare (double, int, int) { ++prepares; }
    void reseed (juce::int64) {}

    template <typename InputGain, typename OutputGain>
    void process (juce::AudioBuffer<float>& buffer, InputGain&&, OutputGain&&)
    {
        auto* data = buffer.getWritePointer (0);
        pieces.push_back ({ static_cast<std::int64_t> (data[0]), buffer.getNumSamples(), freq, noiseDb, tone, mix, width, peakDb });
        std::fill (data, data + buffer.getNumSamples(), -1.0f);
    }

    template <typename InputGain, typename OutputGain>
    void processPair (RecordingEngine& other, float* left, float* right, int samples, InputGain&& inputGain, OutputGain&& outputGain)
    {
        juce::AudioBuffer<float> leftBlock (&left, 1, samples), rightBlock (&right, 1, samples);
        process (leftBlock, inputGain, outputGain);
        other.process (rightBlock, inputGain, outputGain);
    }

    float noiseDb = 0.0f, tone = 0.0f, mix = 0.0f, freq = 0.0f, width = 0.0f, peakDb = 0.0f;
    std::vector<Piece> pieces;
    int prepares = 0;
};

// clang-format off
const std::vector<Song> positionSongs {
    { "4/4 at 120 bpm, 4 bars repeating, 48 kHz", 48000.0, 120.0, 9.0, { 2, 1, false, 200.0f, 8000.0f, RiseCurve::octaves, -12.0f } },
    { "3/4 at 93.7 bpm, 2 bars once from bar 3, 44.1 kHz", 44100.0, 93.7, 13.0, { 1, 3, true, 300.0f, 3000.0f, RiseCurve::hertz, -24.0f }, { { 0.0, 3, 4 } } },
    { "4/4, 7/8, 6/8, 5/4 at 140 bpm, 1 bar from bar 2, 96 kHz", 96000.0, 140.0, 10.0, { 0, 2, false, 100.0f, 12000.0f, RiseCurve::slowFast, -6.0f },
      { { 0.0, 4, 4 }, { 8.0, 7, 8 }, { 15.0, 6, 8 }, { 21.0, 5, 4 } } },
    { "ramp from 90 bpm at 6 bpm a second, 2 bars, 48 kHz", 48000.0, 90.0, 10.0, { 1, 1, false, 60.0f, 16000.0f, RiseCurve::octaves, -30.0f }, { { 0.0, 4, 4 } }, 6.0 },
    { "loop over beats 6 to 14, 2 bars once from bar 2, 44.1 kHz", 44100.0, 128.0, 10.0, { 1, 2, true, 500.0f, 5000.0f, RiseCurve::octaves, -12.0f },
      { { 0.0, 4, 4 } }, 0.0, 4.0, 6.0, 14.0 },
    { "jumps and a stop, 4 bars from bar 3, 32 kHz", 32000.0, 100.0, 8.0, { 2, 3, false, 200.0f, 2000.0f, RiseCurve::hertz, -12.0f },
      { { 0.0, 4, 4 } }, 0.0, 0.0, 0.0, 0.0, { { 2.0, 20.0 }, { 6.0, 2.5 } }, 4.0, 5.0 },
    { "stopped at beat 9.3", 44100.0, 120.0, 1.0, { 1, 1, false, 200.0f, 8000.0f, RiseCurve::octaves, -12.0f },
      { { 0.0, 4, 4 } }, 0.0, 9.3, 0.0, 0.0, {}, 0.0, 10.0, Gives::everything, SyncStatus::stopped },
    { "3/4 with no bar start or count, 22.05 kHz", 22050.0, 110.0, 8.0, { 1, 1, false, 200.0f, 8000.0f, RiseCurve::slowFast, -12.0f },
      { { 0.0, 3, 4 } }, 0.0, 0.0, 0.0, 0.0, {}, -1.0, -1.0, Gives::noBars, SyncStatus::barsFromSongStart },
    { "6/8 with a bar start only, 88.2 kHz", 88200.0, 150.0, 6.0, { 2, 2, false, 200.0f, 8000.0f, RiseCurve::hertz, -12.0f },
      { { 0.0, 6, 8 } }, 0.0, 0.0, 0.0, 0.0, {}, -1.0, -1.0, Gives::barStartOnly, SyncStatus::barsFromSongStart },
    { "7/8 with a bar count only, 48 kHz", 48000.0, 130.0, 6.0, { 1, 1, false, 200.0f, 8000.0f, RiseCurve::octaves, -12.0f },
      { { 0.0, 7, 8 } }, 0.0, 0.0, 0.0, 0.0, {}, -1.0, -1.0, Gives::barCountOnly, SyncStatus::barsFromSongStart },
    { "3/4 with four quarter notes per bar number as its bar start, 48 kHz", 48000.0, 140.0, 8.0, { 1, 2, false, 200.0f, 8000.0f, RiseCurve::octaves, -12.0f },
      { { 0.0, 3, 4 } }, 0.0, 0.0, 0.0, 0.0, {}, -1.0, -1.0, Gives::barNumberTimesFour, SyncStatus::barsFromSongStart },
    { "no position: the start, once or not", 48000.0, 120.0, 1.0, { 1, 5, true, 400.0f, 8000.0f, RiseCurve::octaves, -20.0f },
      { { 0.0, 4, 4 } }, 0.0, 0.0, 0.0, 0.0, {}, -1.0, -1.0, Gives::noPosition, SyncStatus::noPosition },
    { "no tempo: the start", 48000.0, 120.0, 1.0, { 1, 5, true, 400.0f, 8000.0f, RiseCurve::octaves, -20.0f },
      { { 0.0, 4, 4 } }, 0.0, 7.0, 0.0, 0.0, {}, -1.0, -1.0, Gives::noTempo, SyncStatus::noTempo },
};
// clang-format on

juce::AudioBuffer<float> numberedSamples (int numSamples)
{
    juce::AudioBuffer<float> audio (2, numSamples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (channel, i, static_cast<float> (i));
    return audio;
}

std::string describe (const RecordingEngine::Piece& piece)
{
    return "piece from sample " + std::to_string (piece.firstSample) + ", " + std::to_string (piece.length) + " long, at "
           + std::to_string (piece.freq) + " Hz";
}

// Each song at each block size: every piece the engine renders lies within one grid step, has the
// curve's frequency and the swell's noise level at that step to the float, and the engine renders
// exactly the samples inside the rise; the rest pass unchanged.
// A piece ends at the first sample whose grid point or loop wrap differs from the piece's first
// sample's, found for every piece of random blocks (tempo, sample rate, position, loop) by looking
// at every sample in turn: where the arithmetic's guess is a sample off, the search must not be.
TEST (SyncGrid, EachPieceEndsAtTheFirstSampleInAnotherPlace)
{
    juce::Random random (45);
    auto mismatches = 0;

    for (int block = 0; block < 2000 && mismatches < 5; ++block)
    {
        const auto sampleRate = std::array { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 }[static_cast<size_t> (random.nextInt (5))];
        juce::AudioPlayHead::PositionInfo info;
        info.setIsPlaying (true);
        info.setPpqPosition (random.nextDouble() * 2000.0);
        info.setBpm (20.0 + random.nextDouble() * 980.0);
        if (random.nextBool())
        {
            // Grid points exactly on samples (and the loop's end on one) are where rounding decides.
            info.setBpm (std::array { 60.0, 90.0, 120.0, 180.0 }[static_cast<size_t> (random.nextInt (4))]);
            info.setPpqPosition (std::floor (*info.getPpqPosition() * 128.0) / 128.0);
        }
        if (random.nextBool())
        {
            const auto start = std::floor (*info.getPpqPosition()) - random.nextInt (4);
            info.setIsLooping (true);
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints { start, start + 0.25 * (1 + random.nextInt (16)) });
        }

        const SongTime time (info, sampleRate);
        const auto numSamples = 1 + random.nextInt (4096);

        for (int offset = 0; offset < numSamples && mismatches < 5;)
        {
            auto expected = offset + 1;
            while (expected < numSamples && time.placeAt (expected) == time.placeAt (offset))
                ++expected;

            const auto end = time.nextChange (offset, numSamples);
            if (end != expected)
            {
                ADD_FAILURE() << "at " << *info.getBpm() << " bpm, " << sampleRate << " Hz from quarter note " << *info.getPpqPosition()
                              << ", the piece from sample " << offset << " ends at " << end << ", not " << expected;
                ++mismatches;
            }
            offset = expected;
        }
    }
}

TEST (SyncPositions, TheEngineIsGivenTheCurveAtEachGridPoint)
{
    for (const auto& song : positionSongs)
        for (const auto blockSize : { 1, 64, 441, 4096 })
        {
            SCOPED_TRACE (std::string (song.name) + ", blocks of " + std::to_string (blockSize));

            const auto numSamples = static_cast<int> (song.seconds * song.sampleRate);
            SyncRiser<RecordingEngine> riser;
            setUp (riser, song, blockSize);
            auto audio = numberedSamples (numSamples);
            play (riser, song, blockSize, audio);

            const Playback truth (song, blockSize);
            const auto known = song.gives != Gives::noPosition && song.gives != Gives::noTempo;
            const auto stepAt = [&] (std::int64_t sample) -> std::optional<std::int64_t>
            {
                if (! known)
                    return std::nullopt;
                return static_cast<std::int64_t> (std::floor (truth.beatAt (sample) * stepsPerBeat + 1.0e-6));
            };
            // Within a block a ramp is followed at the block's first tempo, so a grid point may
            // land a step early or late; its values are still exactly the curve's.
            const auto slack = song.bpmPerSecond != 0.0 && blockSize > 1 ? 1 : 0;

            const auto& pieces = riser.engines[0].pieces;
            ASSERT_FALSE (pieces.empty());
            auto mismatches = 0;

            for (const auto& piece : pieces)
            {
                // A host tells the meter at a block's start only: a meter that changes inside the
                // block is followed from the next block on.
                const auto blockStart = piece.firstSample / blockSize * blockSize;
                if (&meterAtBeat (song, truth.beatAt (blockStart)) != &meterAtBeat (song, truth.beatAt (piece.firstSample)))
                    continue;

                const auto step = stepAt (piece.firstSample);
                if (slack == 0 && step != stepAt (piece.firstSample + piece.length - 1))
                {
                    ADD_FAILURE() << describe (piece) << " crosses a grid point";
                    if (++mismatches > 5)
                        break;
                    continue;
                }

                auto matched = false;
                for (int off = -slack; off <= slack && ! matched; ++off)
                {
                    const auto expected = expectedAt (song, step.has_value() ? std::optional<std::int64_t> (*step + off) : std::nullopt);
                    matched = expected.progress >= 0.0 && piece.freq == expected.frequency && piece.noiseDb == expected.noiseDb;
                }

                if (! matched)
                {
                    const auto expected = expectedAt (song, step);
                    ADD_FAILURE() << describe (piece) << ": expected " << expected.frequency << " Hz and " << expected.noiseDb
                                  << " dB of noise at progress " << expected.progress << ", got " << piece.noiseDb << " dB";
                    if (++mismatches > 5)
                        break;
                }

                EXPECT_EQ (piece.tone, song.tone);
                EXPECT_EQ (piece.mix, song.mix);
                EXPECT_EQ (piece.width, song.width);
                EXPECT_EQ (piece.peakDb, song.peakDb);
            }

            // Both channels' engines are given the same.
            const auto& right = riser.engines[1].pieces;
            ASSERT_EQ (right.size(), pieces.size());
            for (size_t i = 0; i < pieces.size(); ++i)
                ASSERT_TRUE (right[i].freq == pieces[i].freq && right[i].noiseDb == pieces[i].noiseDb && right[i].length == pieces[i].length);

            if (slack == 0)
                for (int i = 0; i < numSamples && mismatches <= 5; ++i)
                {
                    const auto inside = expectedAt (song, stepAt (i)).progress >= 0.0;
                    const auto rendered = audio.getSample (0, i) == -1.0f;
                    if (inside != rendered || (! inside && audio.getSample (0, i) != static_cast<float> (i)))
                    {
                        ADD_FAILURE() << "sample " << i << (inside ? " is inside the rise but not rendered" : " is outside the rise but changed");
                        ++mismatches;
                    }
                }

            EXPECT_EQ (static_cast<SyncStatus> (riser.display.status.load()), song.status);
        }
}

// The same song, with the same seed, gives the same bytes whatever the host's block size: repeating
// rises in 7/8 through a loop, a rise that plays once (entered, left and entered again by the loop),
// and the start of a rise for a host that gives no position. (A change of meter or tempo reaches
// the riser at a block's start, so only songs whose changes fall on every block size's block starts
// can give the same bytes; these songs have none.)
// clang-format off
const std::vector<Song> blockSongs {
    { "7/8 and a loop, 1 bar repeating, white, 44.1 kHz", 44100.0, 150.0, 5.0, { 0, 2, false, 150.0f, 9000.0f, RiseCurve::slowFast, -18.0f },
      { { 0.0, 7, 8 } }, 0.0, 0.0, 2.0, 11.0 },
    { "once from bar 2 in a loop, pink, peak 9 dB, 48 kHz", 48000.0, 174.0, 5.0, { 0, 2, true, 400.0f, 4000.0f, RiseCurve::hertz, -24.0f },
      { { 0.0, 4, 4 } }, 0.0, 2.0, 5.0, 10.0, {}, -1.0, -1.0, Gives::everything, SyncStatus::following, -3.0f, 1.0f, 80.0f, 3.0f, 9.0f },
    { "3/4, brown, narrow, 96 kHz", 96000.0, 96.0, 3.0, { 1, 1, false, 80.0f, 15000.0f, RiseCurve::octaves, -12.0f },
      { { 0.0, 3, 4 } }, 0.0, 0.0, 0.0, 0.0, {}, -1.0, -1.0, Gives::everything, SyncStatus::following, -6.0f, 2.0f, 60.0f, 4.0f, 3.0f },
    { "no position, 44.1 kHz", 44100.0, 120.0, 1.0, { 2, 1, false, 300.0f, 8000.0f, RiseCurve::octaves, -12.0f },
      { { 0.0, 4, 4 } }, 0.0, 0.0, 0.0, 0.0, {}, -1.0, -1.0, Gives::noPosition, SyncStatus::noPosition },
};
// clang-format on

/** A quiet sine in each of two channels, a different phase in each, for the length of `song`. */
juce::AudioBuffer<float> stereoInput (const Song& song)
{
    const auto numSamples = static_cast<int> (song.seconds * song.sampleRate);
    juce::AudioBuffer<float> input (2, numSamples);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            input.setSample (channel, i, 0.25f * std::sin (0.01f * static_cast<float> (i) + static_cast<float> (channel)));
    return input;
}

/** Fails where `channelA` of `a` and `channelB` of `b` differ in a single bit, naming the first sample. */
void expectSameBytes (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB, const char* what)
{
    const auto* x = a.getReadPointer (channelA);
    const auto* y = b.getReadPointer (channelB);
    const auto numSamples = static_cast<size_t> (a.getNumSamples());
    if (std::memcmp (x, y, sizeof (float) * numSamples) != 0)
    {
        size_t i = 0;
        while (std::memcmp (x + i, y + i, sizeof (float)) == 0)
            ++i;
        ADD_FAILURE() << "channel " << channelA << " differs " << what << " at sample " << i << ": " << x[i] << " against " << y[i];
    }
}

TEST (SyncBlockSizes, TheSameSongGivesTheSameBytesWhateverTheBlockSize)
{
    for (const auto& song : blockSongs)
    {
        SCOPED_TRACE (song.name);
        const auto input = stereoInput (song);

        std::optional<juce::AudioBuffer<float>> first;
        for (const auto blockSize : { 1, 64, 441, 4096 })
        {
            SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
            SyncRiser<> riser;
            setUp (riser, song, blockSize);
            auto audio = input;
            {
                juce::ScopedNoDenormals noDenormals; // as the processor runs it
                play (riser, song, blockSize, audio);
            }

            if (! first.has_value())
            {
                first = audio;
                continue;
            }

            for (int channel = 0; channel < 2; ++channel)
                expectSameBytes (*first, channel, audio, channel, "from blocks of 1");
        }
    }
}

// Each channel of a stereo rendering is the very rendering of that channel alone, with the seed
// the stereo riser gives that channel: however the two are run together, neither hears the other.
TEST (SyncBlockSizes, EachStereoChannelIsItsOwnMonoRendering)
{
    for (const auto& song : blockSongs)
        for (const auto blockSize : { 1, 441, 4096 })
        {
            SCOPED_TRACE (std::string (song.name) + ", blocks of " + std::to_string (blockSize));
            const auto input = stereoInput (song);
            juce::ScopedNoDenormals noDenormals; // as the processor runs it

            SyncRiser<> stereo;
            setUp (stereo, song, blockSize);
            auto both = input;
            play (stereo, song, blockSize, both);

            for (int channel = 0; channel < 2; ++channel)
            {
                SyncRiser<> mono;
                setUp (mono, song, blockSize);
                mono.reseed (0x5eed + 16 * channel); // the stereo riser's seed for this channel

                juce::AudioBuffer<float> alone (1, input.getNumSamples());
                alone.copyFrom (0, 0, input, channel, 0, input.getNumSamples());
                play (mono, song, blockSize, alone);

                expectSameBytes (both, channel, alone, 0, "from the channel rendered alone");
            }
        }
}
} // namespace

namespace
{
// setSyncSettings lines its settings up with the tables by position: each parameter must reach the
// setting of its meaning, and a fresh riser must start at every parameter's default.
TEST (SyncSettingsTable, EachParameterDrivesItsOwnSetting)
{
    const std::pair<const char*, RelaxedFloat SyncSettings::*> meanings[] {
        { "noise", &SyncSettings::noiseDb },
        { "tone", &SyncSettings::tone },
        { "mix", &SyncSettings::mix },
        { "width", &SyncSettings::width },
        { "peak", &SyncSettings::peakDb },
        { "input", &SyncSettings::inputDb },
        { "output", &SyncSettings::outputDb },
        { "length", &SyncSettings::length },
        { "startbar", &SyncSettings::startBar },
        { "mode", &SyncSettings::mode },
        { "from", &SyncSettings::fromHz },
        { "to", &SyncSettings::toHz },
        { "curve", &SyncSettings::curve },
        { "swell", &SyncSettings::swellDb },
    };

    const auto distinctValue = [&] (const char* id)
    {
        for (size_t i = 0; i < std::size (meanings); ++i)
            if (std::string (meanings[i].first) == id)
                return 100.0f + static_cast<float> (i);
        ADD_FAILURE() << id << " is not a parameter of Sync";
        return -1.0f;
    };
    SyncSettings settings;
    setSyncSettings (settings, distinctValue);
    for (const auto& [id, setting] : meanings)
        EXPECT_EQ (settings.*setting, distinctValue (id)) << id;

    const auto defaultOf = [] (const char* id)
    {
        for (const auto* row : syncSharedRows)
            if (std::string (row->id) == id)
                return row->defaultValue;
        for (const auto& row : syncParameterTable)
            if (std::string (row.id) == id)
                return row.defaultValue;
        return -1.0f;
    };
    const SyncSettings fresh;
    for (const auto& [id, setting] : meanings)
        EXPECT_EQ (fresh.*setting, defaultOf (id)) << id;
}
} // namespace
