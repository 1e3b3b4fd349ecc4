// SPDX-License-Identifier: GPL-3.0-or-later
#include "Buffers.h"
#include "ReferenceRiser.h"
#include "dsp/Ascentor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>

namespace
{
// One fixed seed starts the engines, the reference riser and most of the tests' own random
// settings, so a failure repeats exactly. Comparing two renders bit for bit also depends on it,
// since both sides must draw the same noise.
constexpr juce::int64 seed = 0x5eed;

// The channel number is added to the phase in radians, so channel 0 starts at 0 and channel 1 at
// amplitude * sin (1). Channels that were swapped or copied over each other would therefore show
// up. With numSamples 0 the block is simply empty.
juce::AudioBuffer<float> sineBlock (int numChannels, int numSamples, float amplitude, float cyclesPerSample = 0.0123f)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, amplitude * std::sin (juce::MathConstants<float>::twoPi * cyclesPerSample * static_cast<float> (i) + static_cast<float> (ch)));
    return buffer;
}

using TestSupport::identical;

// Compares bit patterns rather than numbers: +0 and -0 differ here, while two NaNs with the same
// bits match. The count is cast to size_t, so it must not be negative.
bool identical (const float* a, const float* b, int numSamples)
{
    return std::memcmp (a, b, sizeof (float) * static_cast<size_t> (numSamples)) == 0;
}

/** Equal sample for sample as numbers: +0 and -0 match, NaN matches nothing. For expectations built
    with JUCE's buffer arithmetic, whose sign of zero differs between versions (applyGain (0) clears
    in some, multiplies in others). */
bool equalValues (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;

    return true;
}

// Tests fill this by position, as in { -6.0f, 0.0f, 0.0f, 1500.0f, 2.5f, 12.0f }, so reordering
// the members would silently change what they set. An empty {} takes the defaults below.
struct Settings
{
    float noiseDb = -6.0f, tone = 0.0f, mix = 50.0f, freq = 800.0f, width = 1.0f, peakDb = 0.0f;
};

// A template because the engine under test and reference::Riser are unrelated types that share
// these field names. A setting added to one has to be added to the other and here, or the two
// would no longer be compared under equal settings.
template <typename Engine>
void apply (Engine& engine, const Settings& s)
{
    engine.noiseDb = s.noiseDb;
    engine.tone = s.tone;
    engine.mix = s.mix;
    engine.freq = s.freq;
    engine.width = s.width;
    engine.peakDb = s.peakDb;
}

// Brings an engine to a known start: noise seeded, rate set, then the settings. The 512 given to
// prepare does not bound the tests, several of which go on to process longer blocks, such as 1000
// or 4096 samples.
template <typename Engine>
void setUp (Engine& engine, double sampleRate, const Settings& settings)
{
    engine.reseed (seed);
    engine.prepare (sampleRate, 512, 2);
    apply (engine, settings);
}

// Largest absolute sample, 0 for an empty buffer. A NaN or infinity returns infinity at once,
// because std::max (largest, NaN) would keep the old value and let the NaN pass unnoticed.
float peakMagnitude (const juce::AudioBuffer<float>& buffer)
{
    float largest = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto value = buffer.getSample (ch, i);
            if (! std::isfinite (value))
                return std::numeric_limits<float>::infinity();
            largest = std::max (largest, std::abs (value));
        }
    return largest;
}
} // namespace

TEST (NoiseConditioning, MovingAverageAndDcBlockerFollowTheirRecurrences)
{
    MovingAverage average;
    // The first four values come out unchanged; from the fifth on, the result is the mean of the
    // last four. Input 5 gives (2 + 3 + 4 + 5) / 4 = 3.5, and the final -10 gives (8 + 9 + 10 -
    // 10) / 4 = 4.25.
    const float inputs[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -10 };
    const float means[] = { 1, 2, 3, 4, 3.5f, 4.5f, 5.5f, 6.5f, 7.5f, 8.5f, 4.25f };
    for (size_t i = 0; i < std::size (inputs); ++i)
        EXPECT_EQ (average.processSample (inputs[i]), means[i]) << "value " << i;

    // A constant input of 1 must pass at first and then fade by 0.99 a sample: 1, 0.99, 0.9801 and
    // so on. The tolerance shrinks along with the expected value, so the late, small outputs are
    // held to the same relative accuracy.
    DcBlocker blocker;
    double expected = 1.0;
    for (int i = 0; i < 200; ++i, expected *= 0.99)
        EXPECT_NEAR (blocker.processSample (1.0f), expected, 1.0e-5 * expected) << "sample " << i;
}

TEST (NoiseSources, BlockRandomFollowsJuceRandomExactly)
{
    // A seed whose next draw has all 32 upper bits set, where nextFloat's quotient rounds to 1
    // and is replaced: the step's multiplier is odd, so it can be undone modulo 2^48.
    constexpr juce::uint64 multiplier = 0x5deece66dULL, mask = 0xffffffffffffULL;
    // Newton's iteration for an inverse modulo a power of two. An odd number is its own inverse
    // modulo 8, which gives 3 correct bits to start from, and each round doubles them: 6, 12, 24,
    // 48. Four rounds would do; further ones leave the value as it is. Unsigned wrap-around modulo
    // 2^64 does no harm, as 2^48 divides it.
    juce::uint64 inverse = multiplier;
    for (int i = 0; i < 6; ++i)
        inverse = (inverse * (2 - multiplier * inverse)) & mask;
    // Runs the generator's step, seed * multiplier + 11 modulo 2^48, backwards. The wanted 32 bits
    // become bits 16 to 47 of the state after the step, with the low 16 bits zero; taking off 11
    // and multiplying by the inverse gives the seed to start from.
    const auto seedBefore = [&] (juce::uint64 upperBits)
    { return static_cast<juce::int64> ((((upperBits << 16) - 11) * inverse) & mask); };
    const auto justBelowOne = seedBefore (0xffffffff);

    // Besides, the draws either side of where the conversion starts rounding up to 1, and of
    // where JUCE 8 starts lowering the quotient just below 1.
    for (const juce::int64 start : { juce::int64 (0), juce::int64 (1), juce::int64 (-7), seed, justBelowOne,
                                     seedBefore (0xffffff7f), seedBefore (0xffffff80), seedBefore (0xfffffe00),
                                     seedBefore (0xfffffe80), seedBefore (0xfffffe81) })
    {
        SCOPED_TRACE (start);
        juce::Random followed (start), plain (start);
        {
            // The braces end inlineDraws' life before followed is looked at again. By then
            // followed must stand where plain does after the same 100000 draws, which the seed and
            // one further draw confirm.
            BlockRandom inlineDraws (followed);
            for (int i = 0; i < 100000; ++i)
                ASSERT_EQ (inlineDraws.nextFloat(), plain.nextFloat()) << "draw " << i;
        }
        EXPECT_EQ (followed.getSeed(), plain.getSeed());
        EXPECT_EQ (followed.nextFloat(), plain.nextFloat());
    }

    // 0xffffffff / 2^32 is too close to 1 for a float and rounds up to it, which would leave the
    // range [0, 1). This pins the exact value that JUCE hands out instead.
    juce::Random edge (justBelowOne);
    EXPECT_EQ (edge.nextFloat(), 1.0f - std::numeric_limits<float>::epsilon());
}

TEST (NoiseSources, PinkRowsRenewOnTheirScheduleAndTheWrapRenewsNone)
{
    PinkNoise pink;
    pink.reseed (seed);

    // Three full rounds of the 4096-step schedule. The row renewed is the position of the call
    // number's lowest set bit: call 12, binary 1100, renews row 2, and odd calls renew row 0.
    // Calls 4096, 8192 and 12288 bring the index back to 0 and renew nothing.
    for (int call = 1; call <= 3 * 4096; ++call)
    {
        // Copies, not references, since getNextSample changes the rows in place. A renewed row
        // counts as changed only if its new value differs from the old one; the fixed seed keeps
        // that outcome the same on every run.
        const auto rowsBefore = pink.rows;
        const auto sumBefore = pink.runningSum;
        const auto value = pink.getNextSample();

        int changedRow = -1, numChanged = 0;
        for (size_t row = 0; row < rowsBefore.size(); ++row)
            if (pink.rows[row] != rowsBefore[row])
                changedRow = static_cast<int> (row), ++numChanged;

        if (call % 4096 == 0)
        {
            ASSERT_EQ (numChanged, 0) << "call " << call;
            ASSERT_EQ (pink.runningSum, sumBefore) << "call " << call;
            ASSERT_EQ (pink.index, 0);
        }
        else
        {
            int lowestSetBit = 0;
            while ((call & (1 << lowestSetBit)) == 0)
                ++lowestSetBit;
            ASSERT_EQ (numChanged, 1) << "call " << call;
            ASSERT_EQ (changedRow, lowestSetBit) << "call " << call;
        }

        // The mean of 13 values in [0, 1): the rows' total plus one fresh value.
        const auto fresh = value * 13.0f - pink.runningSum;
        // The margin of 1.0e-4 covers float rounding: the fresh value is recovered by multiplying
        // the mean back by 13 and subtracting the sum, and both steps lose a few bits.
        ASSERT_GT (fresh, -1.0e-4f) << "call " << call;
        ASSERT_LT (fresh, 1.0f + 1.0e-4f) << "call " << call;
    }
}

TEST (NoiseSources, BrownTablesSpanExactlyTheirRangeAndContinueTheWalk)
{
    BrownNoise brown;
    brown.reseed (seed);
    const auto tableSize = static_cast<size_t> (brown.length) + 1;

    for (int table = 0; table < 4; ++table)
    {
        SCOPED_TRACE (table);
        // Checked before the first read, so reseed itself has to fill both the table and the walk
        // behind it.
        ASSERT_EQ (brown.table.size(), tableSize);
        ASSERT_EQ (brown.walk.size(), tableSize);

        const auto [smallest, largest] = std::minmax_element (brown.table.begin(), brown.table.end());
        // The scaling maps walkMin to (0 - 1) * 0.8 = -0.8 and walkMax to (2 - 1) * 0.8 = 0.8.
        // Table and walk share their indices, so the extremes found in one must sit at the
        // recorded extremes of the other.
        EXPECT_EQ (*smallest, -0.8f);
        EXPECT_EQ (*largest, 0.8f);
        EXPECT_EQ (brown.walk[static_cast<size_t> (smallest - brown.table.begin())], brown.walkMin);
        EXPECT_EQ (brown.walk[static_cast<size_t> (largest - brown.table.begin())], brown.walkMax);

        // Taken before any read. If the first read refilled the table too early, its value would
        // still equal the new table[0], and only this saved one would give the refill away.
        const auto firstValue = brown.table.front();
        for (size_t i = 0; i < tableSize; ++i)
        {
            const auto value = brown.getNextSample();
            ASSERT_EQ (value, brown.table[i]);
            ASSERT_TRUE (i > 0 || value == firstValue);
        }

        // The next read finds the table used up: the walk goes on from its last value, lifted
        // by less than 1, and the value handed out is the new walk's normalised start.
        const auto lastOfWalk = brown.walk.back();
        const auto* storage = brown.table.data();
        const auto afterRefill = brown.getNextSample();
        EXPECT_EQ (brown.table.data(), storage) << "a refill reuses the table's storage";
        EXPECT_GE (brown.walk.front() - lastOfWalk, 0.0f);
        EXPECT_LT (brown.walk.front() - lastOfWalk, 1.0f);
        EXPECT_EQ (afterRefill, brown.table.front());
        EXPECT_EQ (afterRefill, static_cast<float> (((brown.walk.front() - brown.walkMin) * 2 / (brown.walkMax - brown.walkMin) - 1) * 0.8));
        // The read that caused the refill has already handed out the first value of the new table.
        EXPECT_EQ (brown.readPosition, 1u);
        brown.readPosition = 0; // so that the next round reads this table from its start
    }
}

/** Every engine test runs on each way through the engine: the lanes of this machine's instruction
    set, the same lane code in plain C++ (what machines without SSE2 or NEON build), and no lanes.
    On a stereo block the first two differ from the third in every filter and noise stage.
*/
template <typename>
class Engine : public ::testing::Test
{
};

using EnginePaths = ::testing::Types<Ascentor<float>, Ascentor<float, FloatLanes::Portable>, Ascentor<float, FloatLanes::None>>;

// GoogleTest calls GetName for the suffix of each typed suite, so a failure reads
// Engine/PortableLanes and not Engine/1. The last branch takes whatever type is neither of the two
// named ones.
struct EnginePathNames
{
    template <typename Path>
    static std::string GetName (int)
    {
        if constexpr (std::is_same_v<Path, Ascentor<float, FloatLanes::None>>)
            return "WithoutLanes";
        else if constexpr (std::is_same_v<Path, Ascentor<float, FloatLanes::Portable>>)
            return "PortableLanes";
        else
            return "NativeLanes";
    }
};

TYPED_TEST_SUITE (Engine, EnginePaths, EnginePathNames);

TYPED_TEST (Engine, MatchesTheStraightforwardRiserBitForBit)
{
    TypeParam engine;
    reference::Riser riser;
    engine.reseed (seed);
    riser.reseed (seed);

    // One generator picks the settings, channels and sizes for both sides. Adding, removing or
    // reordering a draw changes the blocks that follow it, though engine and riser still receive
    // the same ones.
    juce::Random random (seed);
    // 8192 is more than the stereo lanes have room for (see Ascentor::leftNoise): such a block
    // goes channel by channel.
    const int sizes[] = { 0, 1, 2, 3, 17, 64, 128, 255, 512, 1024, 2048, 8192 };
    const double rates[] = { 22050.0, 44100.0, 48000.0, 96000.0 };
    const float tones[] = { 0.0f, 1.0f, 2.0f, 1.7f, 3.0f, -1.0f, -0.5f };

    int channelSamples = 0;

    // Rendered once before any prepare, then prepared now and then along the way.
    for (int block = 0; block < 600; ++block)
    {
        if (block > 0 && block % 97 == 0)
        {
            const auto rate = rates[random.nextInt (static_cast<int> (std::size (rates)))];
            engine.prepare (rate, 512, 2);
            riser.prepare (rate, 512, 2);
        }

        Settings s;
        // JUCE's decibelsToGain returns exactly 0 at its default floor of -100 dB, so every 50th
        // block asks for that level; the others lie between -36 and 0 dB.
        s.noiseDb = block % 50 == 0 ? -100.0f : -36.0f + 36.0f * random.nextFloat();
        s.tone = tones[random.nextInt (static_cast<int> (std::size (tones)))];
        // About a quarter of the blocks get a mix of exactly 0 or 100, ends that a random float
        // would hardly ever hit.
        s.mix = random.nextInt (4) == 0 ? 100.0f * static_cast<float> (random.nextInt (2)) : 100.0f * random.nextFloat();
        // Spreads freq evenly over the octaves from 20 to 20000 Hz: a draw of 0.5 gives 20 * 31.6,
        // about 632 Hz. The extra 40000 Hz on every 40th block goes beyond half the sample rate
        // for rates up to 48000.
        s.freq = 20.0f * std::pow (1000.0f, random.nextFloat()) + (block % 40 == 0 ? 40000.0f : 0.0f);
        s.width = 0.1f + 3.9f * random.nextFloat();
        s.peakDb = 24.0f * random.nextFloat();
        apply (engine, s);
        apply (riser, s);

        const auto channels = 1 + random.nextInt (3);
        const auto samples = sizes[random.nextInt (static_cast<int> (std::size (sizes)))];
        auto input = sineBlock (channels, samples, 0.5f, 0.001f + 0.1f * random.nextFloat());
        channelSamples += channels * samples;
        auto engineBlock = input;
        auto riserBlock = input;

        {
            // Both renders run in the same floating-point mode. If one flushed denormals to zero
            // and the other did not, their decaying filter tails could differ in the last bits.
            juce::ScopedNoDenormals noDenormals;
            engine.process (engineBlock);
            riser.process (riserBlock);
        }

        ASSERT_TRUE (identical (engineBlock, riserBlock))
            << "block " << block << ": " << channels << " x " << samples << ", tone " << s.tone << ", freq " << s.freq;
    }

    // Equal seeds at the end show that both drew the same amount of noise, including draws that a
    // silent tone or a mix of 0 kept out of the compared samples.
    EXPECT_EQ (engine.whiteRandom.getSeed(), riser.whiteRandom.getSeed());
    EXPECT_EQ (engine.brownNoise.random.getSeed(), riser.brownNoise.random.getSeed());
    EXPECT_GT (channelSamples, 4 * 20001) << "several brown tables were used";
}

/** Both gains, read once per sample, multiply exactly as a pass of their own around the block
    would: the input's before the engine, the output's after, on every path. */
TYPED_TEST (Engine, GainsInItsPassMatchGainPassesAroundTheBlockBitForBit)
{
    TypeParam engine;
    reference::Riser riser;
    engine.reseed (seed);
    riser.reseed (seed);
    engine.prepare (48000.0, 512, 2);
    riser.prepare (48000.0, 512, 2);

    const auto scaled = [] (juce::AudioBuffer<float>& block, float decibels)
    {
        const auto factor = juce::Decibels::decibelsToGain (decibels);
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, block.getSample (ch, i) * factor);
    };

    juce::Random random (seed);

    for (int block = 0; block < 120; ++block)
    {
        Settings s;
        s.tone = static_cast<float> (random.nextInt (3));
        s.mix = 100.0f * random.nextFloat();
        s.freq = 20.0f * std::pow (1000.0f, random.nextFloat());
        s.peakDb = 24.0f * random.nextFloat();
        apply (engine, s);
        apply (riser, s);

        // 0 dB now and then, where a gain must leave the samples exactly as they are.
        const auto inputDb = block % 5 == 0 ? 0.0f : -24.0f + 48.0f * random.nextFloat();
        const auto outputDb = block % 7 == 0 ? 0.0f : -24.0f + 48.0f * random.nextFloat();
        // New gain objects for each block, so nothing they hold carries over from one block's
        // decibels to the next.
        DecibelGain inputGain, outputGain;

        const auto channels = 1 + random.nextInt (3);
        const auto samples = 1 + random.nextInt (700);
        auto engineBlock = sineBlock (channels, samples, 0.5f, 0.001f + 0.1f * random.nextFloat());
        auto riserBlock = engineBlock;

        {
            juce::ScopedNoDenormals noDenormals;
            // The decibels stay constant within a block, which is what lets one factor per block
            // in scaled stand in for gains the engine reads sample by sample.
            engine.process (engineBlock, [&] { return inputGain (inputDb); }, [&] { return outputGain (outputDb); });
            scaled (riserBlock, inputDb);
            riser.process (riserBlock);
            scaled (riserBlock, outputDb);
        }

        ASSERT_TRUE (identical (engineBlock, riserBlock))
            << "block " << block << ": " << channels << " x " << samples << ", gains " << inputDb << " / " << outputDb << " dB";
    }
}

TYPED_TEST (Engine, NoiseStreamsAdvanceWhateverToneSelects)
{
    TypeParam steady;
    setUp (steady, 48000.0, {});
    TypeParam switching;
    setUp (switching, 48000.0, {});
    // Tones and sizes are both picked by block % 5, so each tone keeps its size: tone 3, which is
    // silent, comes with 5000 samples and tone 2 with an empty block. The noise must move on by
    // the block's length in every case, or a tone change would shift what is heard afterwards.
    const float tones[] = { 0.0f, 1.0f, 2.0f, 3.0f, -1.0f };
    const int sizes[] = { 1, 300, 0, 5000, 77 };

    for (int block = 0; block < 25; ++block)
    {
        switching.tone = tones[block % 5];
        auto a = sineBlock (2, sizes[block % 5], 0.3f);
        auto b = a;
        steady.process (a);
        switching.process (b);

        ASSERT_EQ (steady.whiteRandom.getSeed(), switching.whiteRandom.getSeed());
        ASSERT_EQ (steady.pinkNoise.random.getSeed(), switching.pinkNoise.random.getSeed());
        ASSERT_EQ (steady.brownNoise.random.getSeed(), switching.brownNoise.random.getSeed());
        ASSERT_EQ (steady.brownNoise.readPosition, switching.brownNoise.readPosition);
        ASSERT_EQ (steady.whiteDcBlocker.lastOutput, switching.whiteDcBlocker.lastOutput);
        ASSERT_EQ (steady.pinkDcBlocker.lastOutput, switching.pinkDcBlocker.lastOutput);
        ASSERT_EQ (steady.brownDcBlocker.lastOutput, switching.brownDcBlocker.lastOutput);
    }
}

TYPED_TEST (Engine, EachChannelTakesTheNextStretchOfTheNoise)
{
    // Band-passed noise alone (mix 100) through a transparent peak (0 dB at 800 Hz, width 1).
    constexpr int n = 700;

    for (const auto colour : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (colour);
        const Settings noiseOnly { 0.0f, colour, 100.0f, 800.0f, 1.0f, 0.0f };

        TypeParam stereo;
        setUp (stereo, 48000.0, noiseOnly);
        auto stereoBlock = sineBlock (2, n, 0.5f);
        stereo.process (stereoBlock);

        // Values 1..n: a mono block from the same start.
        TypeParam first;
        setUp (first, 48000.0, noiseOnly);
        auto firstBlock = sineBlock (1, n, 0.5f);
        first.process (firstBlock);
        EXPECT_TRUE (identical (stereoBlock.getReadPointer (0), firstBlock.getReadPointer (0), n));

        // Values n+1..2n: a silent block (tone 3) uses up the first n values while every filter
        // stays at rest, then the next mono block filters the following n.
        TypeParam second;
        setUp (second, 48000.0, noiseOnly);
        second.tone = 3.0f;
        auto silentBlock = sineBlock (1, n, 0.5f);
        second.process (silentBlock);
        EXPECT_EQ (silentBlock.getMagnitude (0, 0, n), 0.0f);
        second.tone = colour;
        auto secondBlock = sineBlock (1, n, 0.5f);
        second.process (secondBlock);
        EXPECT_TRUE (identical (stereoBlock.getReadPointer (1), secondBlock.getReadPointer (0), n));

        // Guards against an empty success: two silent or two equal channels could satisfy
        // comparisons like those above without showing that channel 1 has noise of its own.
        EXPECT_GT (stereoBlock.getMagnitude (1, 0, n), 0.01f);
        EXPECT_FALSE (identical (stereoBlock.getReadPointer (0), stereoBlock.getReadPointer (1), n));
    }
}

TYPED_TEST (Engine, ToneSelectsAColourOrSilence)
{
    struct Case
    {
        float tone;
        bool silent;
    };
    // The tone is cut towards zero: 2.9 still selects colour 2 and -0.5 colour 0, while 3.9 and -1
    // fall outside 0 to 2. NaN has no integer value at all and must count as silence.
    const Case cases[] = { { 3.0f, true }, { 3.9f, true }, { -1.0f, true }, { -6.0f, true }, { 1.0e9f, true }, { std::nanf (""), true }, { -0.5f, false }, { 0.0f, false }, { 1.5f, false }, { 2.9f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tone);
        for (const auto mix : { 100.0f, 50.0f })
        {
            TypeParam engine;
            setUp (engine, 44100.0, { 0.0f, c.tone, mix, 800.0f, 1.0f, 0.0f });
            auto block = sineBlock (2, 1000, 0.5f);
            const auto input = block;
            engine.process (block);

            // Silent noise leaves (1 - m) x, which the transparent peak passes unchanged.
            auto blend = input;
            blend.applyGain (1.0f - mix / 100.0f);
            // Works in both directions: a silent tone must leave exactly the blend, and an audible
            // one must differ from it. At mix 100 the blend is all zeros, whose sign may vary,
            // hence equalValues rather than identical.
            EXPECT_EQ (equalValues (block, blend), c.silent) << "mix " << mix;
        }
    }
}

TYPED_TEST (Engine, MixZeroIsTheInputThroughThePeakFilter)
{
    const Settings settings { -6.0f, 0.0f, 0.0f, 1500.0f, 2.5f, 12.0f };
    TypeParam engine;
    setUp (engine, 48000.0, settings);
    const auto whiteSeed = engine.whiteRandom.getSeed();

    // One plain JUCE filter per channel, kept across the four blocks, so the test also covers
    // filter state carried from one block to the next.
    std::array<juce::dsp::IIR::Filter<float>, 2> peaks;
    for (auto& peak : peaks)
        peak.coefficients = juce::dsp::IIR::Coefficients<float>::makePeakFilter (48000.0, 1500.0f, 2.5f, juce::Decibels::decibelsToGain (12.0f));

    for (int block = 0; block < 4; ++block)
    {
        auto output = sineBlock (2, 256, 0.5f, 0.03f);
        auto expected = output;
        engine.process (output);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                expected.setSample (ch, i, peaks[static_cast<size_t> (ch)].processSample (expected.getSample (ch, i)));
        EXPECT_TRUE (identical (output, expected)) << "block " << block;
    }

    EXPECT_NE (engine.whiteRandom.getSeed(), whiteSeed) << "the noise path runs while unheard";
}

TYPED_TEST (Engine, FiltersCentreOnFreq)
{
    struct Case
    {
        double rate;
        float freq, width, peakDb;
    };
    const Case cases[] = { { 48000.0, 800.0f, 1.0f, 12.0f }, { 44100.0, 100.0f, 0.1f, 12.0f }, { 44100.0, 5000.0f, 4.0f, 12.0f }, { 96000.0, 15000.0f, 2.0f, 24.0f }, { 22050.0, 2000.0f, 0.7f, 6.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.freq) + " Hz, Q " + juce::String (c.width));
        TypeParam engine;
        setUp (engine, c.rate, { -6.0f, 0.0f, 0.0f, c.freq, c.width, c.peakDb });

        // A mono block still brings both elements of each pair up to date.
        auto mono = sineBlock (1, 0, 0.0f);
        // With no samples to filter, this block sets the coefficients and leaves the sine below to
        // meet filters at rest.
        engine.process (mono);

        for (const auto& filter : engine.bandPassFilters)
        {
            EXPECT_NEAR (filter.coefficients->getMagnitudeForFrequency (c.freq, c.rate), 1.0, 1.0e-3);
            EXPECT_LT (filter.coefficients->getMagnitudeForFrequency (c.freq / 3.0f, c.rate), 0.99);
            // Three times freq is looked at only below half the sample rate. The closest case is
            // 15000 Hz at a rate of 96000, where 45000 still lies under 48000.
            if (c.freq * 3.0f < c.rate / 2.0)
            {
                EXPECT_LT (filter.coefficients->getMagnitudeForFrequency (c.freq * 3.0f, c.rate), 0.99);
            }
        }
        EXPECT_EQ (engine.peakFilters[1].coefficients->coefficients, engine.peakFilters[0].coefficients->coefficients);

        // The peak measured on a sine at freq, input only (mix 0), after it settles.
        const auto cycles = c.freq / static_cast<float> (c.rate);
        const auto samples = static_cast<int> (c.rate);
        juce::AudioBuffer<float> sine (1, samples);
        for (int i = 0; i < samples; ++i)
            sine.setSample (0, i, 0.01f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * cycles * i)));
        const auto input = sine;
        engine.process (sine);
        // The first half second is left out of both levels so that the filter's start-up does not
        // colour the ratio.
        const auto settled = samples / 2;
        const auto gain = sine.getRMSLevel (0, settled, samples - settled) / input.getRMSLevel (0, settled, samples - settled);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (gain), c.peakDb, 0.05f);
    }
}

TYPED_TEST (Engine, OutputStaysBoundedAtAndAboveHalfTheSampleRate)
{
    struct Case
    {
        double rate;
        float tone, width, peakDb, mix;
    };
    // Twelve cases: three rates, two widths, two peaks. Tone follows the width and mix follows the
    // peak, so a 0 dB peak runs on noise alone and a 24 dB peak on an even blend with the input.
    std::vector<Case> cases;
    for (const auto rate : { 22050.0, 32000.0, 44100.0 })
        for (const auto width : { 0.1f, 4.0f })
            for (const auto peakDb : { 0.0f, 24.0f })
                cases.push_back ({ rate, width > 1.0f ? 2.0f : 0.0f, width, peakDb, peakDb > 0.0f ? 50.0f : 100.0f });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, Q " + juce::String (c.width) + ", peak " + juce::String (c.peakDb));
        TypeParam engine;
        setUp (engine, c.rate, { 0.0f, c.tone, c.mix, 20000.0f, c.width, c.peakDb });
        juce::ScopedNoDenormals noDenormals;

        // Twenty seconds of full-scale input and noise.
        float largest = 0.0f;
        for (int block = 0; block < static_cast<int> (c.rate) * 20 / 512; ++block)
        {
            auto buffer = sineBlock (2, 512, 1.0f, 0.37f);
            engine.process (buffer);
            largest = std::max (largest, peakMagnitude (buffer));
        }
        // A 24 dB peak alone is a factor of about 15.8, so 50 leaves room for normal peaks while a
        // filter that runs away soon passes it. A NaN fails as well, because peakMagnitude reports
        // it as infinity.
        EXPECT_LT (largest, 50.0f);
    }

    // Beyond the limit every frequency sounds the same.
    TypeParam atTwentyKilohertz;
    // Both 20000 Hz and 1000000 Hz lie above 11025, half of this rate, and have to end up at the
    // same limited frequency.
    setUp (atTwentyKilohertz, 22050.0, { 0.0f, 0.0f, 50.0f, 20000.0f, 1.0f, 12.0f });
    TypeParam farAbove;
    setUp (farAbove, 22050.0, { 0.0f, 0.0f, 50.0f, 1.0e6f, 1.0f, 12.0f });
    auto a = sineBlock (2, 4096, 0.5f);
    auto b = a;
    atTwentyKilohertz.process (a);
    farAbove.process (b);
    EXPECT_TRUE (identical (a, b));
}

TYPED_TEST (Engine, BlockBeforeAnyPrepareRendersAt44100)
{
    const Settings settings { -6.0f, 1.0f, 70.0f, 5000.0f, 2.0f, 9.0f };

    TypeParam unprepared;
    unprepared.reseed (seed);
    apply (unprepared, settings);

    auto render = [&] (TypeParam& engine)
    {
        auto block = sineBlock (2, 1024, 0.5f);
        engine.process (block);
        return block;
    };

    const auto rendered = render (unprepared);
    TypeParam at44100;
    setUp (at44100, 44100.0, settings);
    TypeParam at48000;
    setUp (at48000, 48000.0, settings);
    EXPECT_TRUE (identical (rendered, render (at44100)));
    // Shows that the sample rate does change this render; without that, the match at 44100 would
    // prove little.
    EXPECT_FALSE (identical (rendered, render (at48000)));
}

TYPED_TEST (Engine, BrownTablesFollowDrawsMadeOutsideTheBlocks)
{
    // The engine may prepare the next brown table while it reads the current one; values drawn
    // from the generator between blocks (here enough to bring on a refill of its own) must leave
    // it rendering what the plain riser renders.
    TypeParam engine;
    reference::Riser riser;
    engine.reseed (seed);
    riser.reseed (seed);
    engine.tone = 2.0f;
    riser.tone = 2.0f;
    engine.mix = 100.0f;
    riser.mix = 100.0f;
    engine.prepare (48000.0, 512, 2);
    riser.prepare (48000.0, 512, 2);

    juce::ScopedNoDenormals noDenormals;
    for (int block = 0; block < 120; ++block)
    {
        if (block == 30 || block == 70)
        {
            // Both sides draw the same 15000 values, so the riser remains a valid reference. A
            // table the engine had prepared before these draws no longer fits and must not be
            // heard.
            for (int i = 0; i < 15000; ++i)
                ASSERT_EQ (engine.brownNoise.getNextSample(), riser.brownNoise.getNextSample());
        }

        auto engineBlock = sineBlock (block % 3 == 0 ? 1 : 2, 512, 0.5f);
        auto riserBlock = engineBlock;
        engine.process (engineBlock);
        riser.process (riserBlock);
        ASSERT_TRUE (identical (engineBlock, riserBlock)) << "block " << block;
    }

    // However far ahead the engine prepares its tables, its generator must end where the riser's
    // does.
    EXPECT_EQ (engine.brownNoise.random.getSeed(), riser.brownNoise.random.getSeed());
}
