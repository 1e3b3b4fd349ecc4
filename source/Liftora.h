// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <vector>

/** A 32-bit setting written by whichever thread changes a parameter and read by the audio thread.

    Each setting stands alone (no consistency across settings is promised), so relaxed ordering
    is all that is needed to make the accesses race-free without ever blocking.
*/
class RelaxedFloat
{
public:
    RelaxedFloat (float initial) noexcept
        : value (initial)
    {
    }

    RelaxedFloat& operator= (float newValue) noexcept
    {
        value.store (newValue, std::memory_order_relaxed);
        return *this;
    }

    operator float() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    static_assert (std::atomic<float>::is_always_lock_free);
    std::atomic<float> value;
};

/** juce::Decibels::decibelsToGain, evaluated again only when the level changes.

    Gains are read for every sample; caching the power of ten gives exactly the factor a fresh
    evaluation would give.
*/
class DecibelGain
{
public:
    float operator() (float decibels) noexcept
    {
        if (decibels != lastDecibels)
        {
            lastDecibels = decibels;
            gain = juce::Decibels::decibelsToGain (decibels);
        }
        return gain;
    }

private:
    float lastDecibels = 0.0f;
    float gain = 1.0f;
};

/** Draws juce::Random's own sequence inline for the length of one block.

    The generator's seed is taken at the start and handed back at the end, so the juce::Random
    carries on exactly as if it had drawn every value itself; the call per value is what is saved.
*/
class BlockRandom
{
public:
    explicit BlockRandom (juce::Random& randomToFollow) noexcept
        : source (randomToFollow),
          seed (static_cast<juce::uint64> (randomToFollow.getSeed()))
    {
    }

    ~BlockRandom() { source.setSeed (static_cast<juce::int64> (seed)); }

    BlockRandom (const BlockRandom&) = delete;
    BlockRandom& operator= (const BlockRandom&) = delete;

    /** The value juce::Random::nextFloat would return, from the same 48-bit congruential step. */
    float nextFloat() noexcept
    {
        seed = (seed * 0x5deece66dULL + 11) & 0xffffffffffffULL;
        const auto result = static_cast<float> (static_cast<juce::uint32> (seed >> 16))
                            / (static_cast<float> (std::numeric_limits<juce::uint32>::max()) + 1.0f);
        return result == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : result;
    }

private:
    juce::Random& source;
    juce::uint64 seed;
};

/** A one-pole high-pass that takes the offset off the uncentred noise generators. */
class DcBlocker
{
public:
    float processSample (float x) noexcept
    {
        const auto y = pole * lastOutput + (x - lastInput);
        lastInput = x;
        lastOutput = y;
        return y;
    }

    float pole = 0.99f;
    float lastInput = 0.0f;
    float lastOutput = 0.0f;
};

/** A running-sum mean of the last four values; the first four pass unchanged.

    The window lives in a fixed ring so that the audio thread never allocates: the slot about to
    be overwritten holds exactly the value a queue would drop from its front.
*/
class MovingAverage
{
public:
    float processSample (float x) noexcept
    {
        if (count < windowSize)
        {
            history[static_cast<size_t> (count)] = x;
            sum += x;
            ++count;
            return x;
        }

        auto& oldest = history[static_cast<size_t> (oldestIndex)];
        sum = (x - oldest) + sum;
        oldest = x;
        oldestIndex = (oldestIndex + 1) % windowSize;
        return sum / static_cast<float> (windowSize);
    }

    static constexpr int windowSize = 4;
    int count = 0;
    float sum = 0.0f;
    std::array<float, windowSize> history {};
    int oldestIndex = 0;
};

/** Pink noise from 12 rows renewed at octave-spaced rates plus one fresh value per call.

    Values lie between 0 and 1 (uncentred).
*/
class PinkNoise
{
public:
    PinkNoise() { fillRows(); }

    /** Starts again from a fixed seed, exactly as construction starts from a random one. */
    void reseed (juce::int64 seed)
    {
        random.setSeed (seed);
        fillRows();
    }

    float getNextSample() noexcept { return getNextSample (random); }

    /** The next value, drawing from `source`, which follows `random` (see BlockRandom). */
    template <typename Source>
    float getNextSample (Source& source) noexcept
    {
        index = (index + 1) & indexMask;

        // The wrap to 0 renews no row: every row is renewed on its own schedule, row k every
        // 2^(k+1) calls, and 0 has no lowest set bit to pick one.
        if (index != 0)
        {
            size_t row = 0;
            while (((index >> row) & 1) == 0)
                ++row;

            const auto r = source.nextFloat();
            runningSum = (runningSum - rows[row]) + r;
            rows[row] = r;
        }

        const auto w = source.nextFloat();
        return (w + runningSum) * scale;
    }

    static constexpr int numRows = 12;

    juce::Random random;
    std::array<float, numRows> rows {};
    float runningSum = 0.0f;
    int index = 0;
    int indexMask = 0xFFF;
    float scale = 1.0f / static_cast<float> (numRows + 1);

private:
    void fillRows()
    {
        runningSum = 0.0f;
        for (auto& row : rows)
        {
            row = random.nextFloat();
            runningSum += row;
        }
        index = 0;
    }
};

/** Brown noise read from tables of a leaky random walk, each table normalised on its own to
    span exactly -0.8 to 0.8.

    A new table is made when the last one is used up, continuing the walk from where it ended.
    The tables keep their storage, so making one on the audio thread allocates nothing.
*/
class BrownNoise
{
public:
    BrownNoise()
    {
        walk.resize (static_cast<size_t> (length) + 1);
        table.resize (walk.size());
        makeFirstTable();
    }

    /** Starts again from a fixed seed, exactly as construction starts from a random one. */
    void reseed (juce::int64 seed)
    {
        random.setSeed (seed);
        makeFirstTable();
    }

    float getNextSample() noexcept { return getNextSample (random); }

    /** The next value, drawing from `source`, which follows `random` (see BlockRandom). */
    template <typename Source>
    float getNextSample (Source& source) noexcept
    {
        if (readPosition == table.size())
        {
            fillBuffer (source.nextFloat() + walk.back(), source);
            readPosition = 0;
        }

        return table[readPosition++];
    }

    /** Builds a new walk from `start` and its table; the read position is left to the caller. */
    void fillBuffer (float start) noexcept { fillBuffer (start, random); }

    template <typename Source>
    void fillBuffer (float start, Source& source) noexcept
    {
        // Both arrays keep their size for good: a table is written over the previous one, and
        // the normalising pass over plain arrays lets the compiler use vector instructions.
        auto* steps = walk.data();
        auto* values = table.data();
        const auto size = walk.size();

        steps[0] = start;
        auto smallest = start;
        auto largest = start;

        for (size_t i = 1; i < size; ++i)
        {
            const auto w = source.nextFloat();
            const auto v = (leak * steps[i - 1] + 2 * w) - 1;
            steps[i] = v;
            smallest = std::min (smallest, v);
            largest = std::max (largest, v);
        }

        walkMax = largest;
        walkMin = smallest;
        const auto span = walkMax - walkMin;

        for (size_t i = 0; i < size; ++i)
            values[i] = static_cast<float> (((steps[i] - walkMin) * 2 / span - 1) * 0.8);
    }

    juce::Random random;
    std::vector<float> walk;
    std::vector<float> table;
    size_t readPosition = 0;
    float walkMax = 0.0f;
    float walkMin = 0.0f;
    int length = 20000;
    float leak = 0.95f;

private:
    void makeFirstTable()
    {
        fillBuffer (random.nextFloat());
        readPosition = 0;
    }
};

/** A second-order IIR filter with exactly the arithmetic of juce::dsp::IIR::Filter::processSample
    at second order (transposed direct form II), its coefficients held in JUCE's coefficient
    object.

    It exists so that the per-sample loop can run the section from local copies the compiler
    keeps in registers, instead of an out-of-line call per sample.
*/
template <typename SampleType>
class Biquad
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<SampleType>;

    /** Coefficient values and state, copied out for the length of one channel's block. */
    struct Section
    {
        SampleType processSample (SampleType sample) noexcept
        {
            const auto output = (b0 * sample) + s0;
            s0 = (b1 * sample) - (a1 * output) + s1;
            s1 = (b2 * sample) - (a2 * output);
            return output;
        }

        SampleType b0, b1, b2, a1, a2, s0, s1;
    };

    Section section() const noexcept
    {
        const auto* c = coefficients->getRawCoefficients();
        return { c[0], c[1], c[2], c[3], c[4], state[0], state[1] };
    }

    void keepState (const Section& running) noexcept { state = { running.s0, running.s1 }; }

    void reset() noexcept { state = {}; }

    /** Second order from the start (a pass-through), with room for the eight values JUCE
        reserves, so that assigning a design's values never allocates.
    */
    typename Coefficients::Ptr coefficients { new Coefficients (1, 0, 0, 1, 0, 0) };
    std::array<SampleType, 2> state {};
};

/** The riser engine: coloured noise, a resonant band-pass swept by `freq`, blended with the
    input and given a bell peak at the same frequency.

    The settings hold each parameter's real value in its own unit. They may be written from any
    thread while the audio thread runs `process`, which allocates nothing and takes no lock.
*/
template <typename SampleType>
class Ascentor
{
public:
    Ascentor() = default;

    void prepare (double newSampleRate, int newBlockSize, int newNumChannels)
    {
        sampleRate = static_cast<float> (newSampleRate);
        blockSize = newBlockSize;
        numChannels = newNumChannels;

        for (auto& filter : bandPassFilters)
            filter.reset();
        for (auto& filter : peakFilters)
            filter.reset();

        updateEQCurves();
    }

    /** Puts the noise exactly where construction puts it, but from fixed seeds, so that a
        rendering can be repeated. The filters are left alone.
    */
    void reseed (juce::int64 seed)
    {
        whiteRandom.setSeed (seed);
        pinkNoise.reseed (seed + 1);
        brownNoise.reseed (seed + 2);

        whiteDcBlocker = {};
        whiteAverage = {};
        pinkDcBlocker = {};
        pinkAverage = {};
        brownDcBlocker = {};
        brownAverage = {};
    }

    /** The highest frequency handed to the filter designs: at and above half the sample rate
        both designs put their poles outside the unit circle.
    */
    static float highestDesignFrequency (float rate) noexcept { return rate * 0.49f; }

    void updateEQCurves()
    {
        const auto rate = sampleRate;
        const auto centre = std::min (static_cast<float> (freq), highestDesignFrequency (rate));
        const auto q = static_cast<float> (width);

        // Assigning the designs' plain arrays fills the filters' own coefficient storage (room for
        // eight values from their construction), so nothing is allocated here.
        const auto bandPass = Designs::makeBandPass (rate, centre, q);
        for (auto& filter : bandPassFilters)
            *filter.coefficients = bandPass;

        const auto peak = Designs::makePeakFilter (rate, centre, q, juce::Decibels::decibelsToGain (static_cast<float> (peakDb)));
        for (auto& filter : peakFilters)
            *filter.coefficients = peak;
    }

    void process (juce::AudioBuffer<SampleType>& buffer)
    {
        const auto channels = buffer.getNumChannels();
        const auto samples = buffer.getNumSamples();

        updateEQCurves();

        BlockRandom white (whiteRandom), pink (pinkNoise.random), brown (brownNoise.random);

        // Small running state is worked on in local copies (the compiler cannot otherwise tell
        // it apart from the samples written through the buffer) and put back at the end.
        auto whiteMean = whiteAverage, pinkMean = pinkAverage, brownMean = brownAverage;
        auto whiteBlocker = whiteDcBlocker, pinkBlocker = pinkDcBlocker, brownBlocker = brownDcBlocker;
        auto gain = noiseGain;

        // Each channel takes the next stretch of every noise stream, so drawing the noise as the
        // channel is filtered hands out the very values a separate noise pass would.
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto parity = static_cast<size_t> (channel % 2);
            auto bandPass = bandPassFilters[parity].section();
            auto peak = peakFilters[parity].section();
            auto* data = buffer.getWritePointer (channel);

            for (int i = 0; i < samples; ++i)
            {
                const auto whiteValue = whiteBlocker.processSample (whiteMean.processSample (white.nextFloat()));
                const auto pinkValue = pinkBlocker.processSample (pinkMean.processSample (pinkNoise.getNextSample (pink)));
                const auto brownValue = brownBlocker.processSample (brownMean.processSample (brownNoise.getNextSample (brown)));

                const auto noise = selectColour (tone, whiteValue, pinkValue, brownValue) * gain (noiseDb);
                const auto band = bandPass.processSample (static_cast<SampleType> (noise));
                const auto m = mix / 100.0f;
                data[i] = peak.processSample ((1.0f - m) * data[i] + m * band);
            }

            bandPassFilters[parity].keepState (bandPass);
            peakFilters[parity].keepState (peak);
        }

        whiteAverage = whiteMean;
        pinkAverage = pinkMean;
        brownAverage = brownMean;
        whiteDcBlocker = whiteBlocker;
        pinkDcBlocker = pinkBlocker;
        brownDcBlocker = brownBlocker;
        noiseGain = gain;
    }

    float sampleRate = 44100.0f;
    int blockSize = 0;
    int numChannels = 0;

    RelaxedFloat noiseDb { -6.0f };
    RelaxedFloat tone { 0.0f };
    RelaxedFloat mix { 50.0f };
    RelaxedFloat freq { 20.0f };
    RelaxedFloat width { 1.0f };
    RelaxedFloat peakDb { 0.0f };
    RelaxedFloat inputDb { 0.0f };
    RelaxedFloat outputDb { 0.0f };

    juce::Random whiteRandom;
    PinkNoise pinkNoise;
    BrownNoise brownNoise;

    DcBlocker whiteDcBlocker;
    MovingAverage whiteAverage;
    DcBlocker pinkDcBlocker;
    MovingAverage pinkAverage;
    DcBlocker brownDcBlocker;
    MovingAverage brownAverage;

    std::array<Biquad<SampleType>, 2> bandPassFilters;
    std::array<Biquad<SampleType>, 2> peakFilters;

private:
    using Designs = juce::dsp::IIR::ArrayCoefficients<SampleType>;

    /** `tone` truncated toward zero picks white (0), pink (1) or brown (2); anything else is
        silence. The range check comes first so that no out-of-range value is ever converted.
    */
    static float selectColour (float colour, float white, float pink, float brown) noexcept
    {
        if (! (colour > -1.0f && colour < 3.0f))
            return 0.0f;

        switch (static_cast<int> (colour))
        {
            case 0:
                return white;
            case 1:
                return pink;
            case 2:
                return brown;
            default:
                return 0.0f;
        }
    }

    DecibelGain noiseGain;
};
