#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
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

    float getNextSample() noexcept
    {
        index = (index + 1) & indexMask;

        // The wrap to 0 renews no row: every row is renewed on its own schedule, row k every
        // 2^(k+1) calls, and 0 has no lowest set bit to pick one.
        if (index != 0)
        {
            size_t row = 0;
            while (((index >> row) & 1) == 0)
                ++row;

            const auto r = random.nextFloat();
            runningSum = (runningSum - rows[row]) + r;
            rows[row] = r;
        }

        const auto w = random.nextFloat();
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
        walk.reserve (static_cast<size_t> (length) + 1);
        table.reserve (static_cast<size_t> (length) + 1);
        makeFirstTable();
    }

    /** Starts again from a fixed seed, exactly as construction starts from a random one. */
    void reseed (juce::int64 seed)
    {
        random.setSeed (seed);
        makeFirstTable();
    }

    float getNextSample() noexcept
    {
        if (readPosition == table.size())
        {
            fillBuffer (random.nextFloat() + walk.back());
            readPosition = 0;
        }

        return table[readPosition++];
    }

    /** Builds a new walk from `start` and its table; the read position is left to the caller. */
    void fillBuffer (float start) noexcept
    {
        walk.clear();
        table.clear();

        walk.push_back (start);
        for (int step = 0; step < length; ++step)
        {
            const auto w = random.nextFloat();
            walk.push_back ((leak * walk.back() + 2 * w) - 1);
        }

        const auto [smallest, largest] = std::minmax_element (walk.begin(), walk.end());
        walkMax = *largest;
        walkMin = *smallest;

        for (const auto v : walk)
            table.push_back (static_cast<float> (((v - walkMin) * 2 / (walkMax - walkMin) - 1) * 0.8));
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

        updateEQCurves();

        // Cleared after the coefficients arrive so that JUCE sizes each filter's state for the
        // second order here, not on the audio thread when the first sample finds the new order.
        for (auto& filter : bandPassFilters)
            filter.reset();
        for (auto& filter : peakFilters)
            filter.reset();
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

        // Each channel takes the next stretch of every noise stream, so drawing the noise as the
        // channel is filtered hands out the very values a separate noise pass would.
        for (int channel = 0; channel < channels; ++channel)
        {
            auto& bandPass = bandPassFilters[static_cast<size_t> (channel % 2)];
            auto& peak = peakFilters[static_cast<size_t> (channel % 2)];
            auto* data = buffer.getWritePointer (channel);

            for (int i = 0; i < samples; ++i)
            {
                const auto white = whiteDcBlocker.processSample (whiteAverage.processSample (whiteRandom.nextFloat()));
                const auto pink = pinkDcBlocker.processSample (pinkAverage.processSample (pinkNoise.getNextSample()));
                const auto brown = brownDcBlocker.processSample (brownAverage.processSample (brownNoise.getNextSample()));

                const auto noise = selectColour (tone, white, pink, brown) * noiseGain (noiseDb);
                const auto band = bandPass.processSample (static_cast<SampleType> (noise));
                const auto m = mix / 100.0f;
                data[i] = peak.processSample ((1.0f - m) * data[i] + m * band);
            }
        }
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

    std::array<juce::dsp::IIR::Filter<SampleType>, 2> bandPassFilters;
    std::array<juce::dsp::IIR::Filter<SampleType>, 2> peakFilters;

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
