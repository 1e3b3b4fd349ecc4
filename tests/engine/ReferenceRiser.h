// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <deque>

/** The riser written the plain way, step by step, as a yardstick for the engine: three scratch
    buffers per block, a queue for each moving average, fresh coefficient objects from JUCE's
    makers for every block and a power of ten for every noise sample. It allocates on every
    block, so it serves only tests and benchmarks.

    Its one addition is the same limit of the filter frequency below half the sample rate that the
    engine applies, so that both can be compared anywhere.
*/
namespace reference
{
// A one-pole high-pass: a constant input dies away because only its changes enter. From rest, a
// steady 1 gives 1, 0.99, 0.9801 and so on towards 0. White and pink noise lie around 0.5, and
// this is what centres them.
class DcBlocker
{
public:
    float processSample (float x)
    {
        auto y = pole * lastOutput + (x - lastInput);
        lastInput = x;
        lastOutput = y;
        return y;
    }

    float pole = 0.99f;
    float lastInput = 0.0f;
    float lastOutput = 0.0f;
};

class MovingAverage
{
public:
    float processSample (float x)
    {
        // Until the window is full, samples pass through unaveraged while the sum gathers them.
        // With a window of 4, the inputs 1, 2, 3, 4 come out unchanged; a following 5 makes the
        // sum 5 - 1 + 10 = 14 and returns 3.5.
        if (count < windowSize)
        {
            history.push_back (x);
            sum += x;
            ++count;
            return x;
        }

        history.push_back (x);
        sum = (x - history.front()) + sum;
        history.pop_front();
        return sum / (float) windowSize;
    }

    // At least 1, since the sum is divided by it.
    int windowSize = 4;
    int count = 0;
    float sum = 0.0f;
    std::deque<float> history;
};

// Adds twelve held random values, renewed at different rates, to one fresh value per call, which
// gives low frequencies more weight than white noise has.
class PinkNoise
{
public:
    PinkNoise() { start(); }

    void start()
    {
        rows.clear();
        runningSum = 0.0f;
        for (int row = 0; row < 12; ++row)
        {
            rows.add (random.nextFloat());
            runningSum += rows.getLast();
        }
        index = 0;
    }

    float getNextSample()
    {
        index = (index + 1) & indexMask;

        if (index != 0)
        {
            // The lowest set bit of the index picks the row to renew: index 12, binary 1100,
            // renews row 2. Row 0 changes on every second call, row 11 once in 4096. Index 0 has
            // no set bit, so the search would not end without the check above.
            int k = 0;
            while ((index & (1 << k)) == 0)
                ++k;

            auto r = random.nextFloat();
            runningSum = (runningSum - rows[k]) + r;
            rows.set (k, r);
        }

        auto w = random.nextFloat();
        return (w + runningSum) * scale;
    }

    juce::Random random;
    juce::Array<float> rows;
    float runningSum = 0.0f;
    int index = 0;
    // Keeps the index below 4096, so that its lowest set bit is at most bit 11, the last of the
    // twelve rows. A wider mask needs more rows.
    int indexMask = 0xFFF;
    float scale = 1.0f / 13.0f;
};

class BrownNoise
{
public:
    BrownNoise() { start(); }

    // The first value does not depend on the previous walk, so the same seed gives the same table
    // again.
    void start()
    {
        fillBuffer (random.nextFloat());
        readPosition = 0;
    }

    float getNextSample()
    {
        if (readPosition >= table.size())
        {
            // The new walk sets out from the end of the old one, which is read here before
            // fillBuffer clears it.
            fillBuffer (random.nextFloat() + walk.getLast());
            readPosition = 0;
        }

        return table[readPosition++];
    }

    void fillBuffer (float s)
    {
        walk.clearQuick();
        table.clearQuick();

        walk.add (s);
        for (int step = 0; step < length; ++step)
        {
            auto w = random.nextFloat();
            // The leak pulls the walk back towards 0, so it cannot drift without bound. From 2, a
            // draw of 0.25 leads to 1.9 + 0.5 - 1 = 1.4.
            walk.add ((leak * walk.getLast() + 2 * w) - 1);
        }

        walkMax = walk[0];
        walkMin = walk[0];
        for (auto v : walk)
        {
            walkMax = juce::jmax (walkMax, v);
            walkMin = juce::jmin (walkMin, v);
        }

        // Stretches the walk to -0.8 to 0.8 by its own extremes: between -4 and 6, a value of 1
        // becomes 0 and 6 becomes 0.8. The extremes must differ, so length has to be at least 1.
        for (auto v : walk)
            table.add ((float) (((v - walkMin) * 2 / (walkMax - walkMin) - 1) * 0.8));
    }

    juce::Random random;
    juce::Array<float> walk;
    juce::Array<float> table;
    int readPosition = 0;
    float walkMax = 0.0f;
    float walkMin = 0.0f;
    int length = 20000;
    float leak = 0.95f;
};

class Riser
{
public:
    // Seeds come before the start calls, which already draw from them. The band-pass and peak
    // filters keep their state; prepare clears those.
    void reseed (juce::int64 seed)
    {
        whiteRandom.setSeed (seed);
        pinkNoise.random.setSeed (seed + 1);
        brownNoise.random.setSeed (seed + 2);
        pinkNoise.start();
        brownNoise.start();
        whiteDcBlocker = {};
        whiteAverage = {};
        pinkDcBlocker = {};
        pinkAverage = {};
        brownDcBlocker = {};
        brownAverage = {};
    }

    void prepare (double newSampleRate, int newBlockSize, int newNumChannels)
    {
        sampleRate = (float) newSampleRate;
        blockSize = newBlockSize;
        numChannels = newNumChannels;

        for (auto& filter : bandPassFilters)
            filter.reset();
        for (auto& filter : peakFilters)
            filter.reset();

        updateEQCurves();
    }

    void updateEQCurves()
    {
        using Coefficients = juce::dsp::IIR::Coefficients<float>;

        // At 32000 Hz, a frequency of 20000 becomes 15680; at 44100 Hz it stays.
        auto f = juce::jmin (freq, sampleRate * 0.49f);

        // The values are copied into the coefficient objects the filters already hold, so a new
        // curve does not clear their delay state.
        auto bandPass0 = Coefficients::makeBandPass (sampleRate, f, width);
        auto bandPass1 = Coefficients::makeBandPass (sampleRate, f, width);
        *bandPassFilters[0].coefficients = *bandPass0;
        *bandPassFilters[1].coefficients = *bandPass1;

        auto g = juce::Decibels::decibelsToGain (peakDb);
        auto peak0 = Coefficients::makePeakFilter (sampleRate, f, width, g);
        auto peak1 = Coefficients::makePeakFilter (sampleRate, f, width, g);
        *peakFilters[0].coefficients = *peak0;
        *peakFilters[1].coefficients = *peak1;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        auto K = buffer.getNumChannels();
        auto N = buffer.getNumSamples();

        juce::AudioBuffer<float> whiteBuffer (K, N), pinkBuffer (K, N), brownBuffer (K, N);
        whiteBuffer.clear();
        pinkBuffer.clear();
        brownBuffer.clear();

        // The channels share one set of generators and smoothers, so channel 1 carries on where
        // channel 0 ended. With 64 samples, it gets draws 65 to 128. Comparable results therefore
        // need the same block sizes.
        for (int ch = 0; ch < K; ++ch)
        {
            for (int i = 0; i < N; ++i)
            {
                // All three noises advance whatever the tone is, so changing it does not shift
                // their sequences.
                auto w = whiteRandom.nextFloat();
                whiteBuffer.setSample (ch, i, whiteDcBlocker.processSample (whiteAverage.processSample (w)));
                auto p = pinkNoise.getNextSample();
                pinkBuffer.setSample (ch, i, pinkDcBlocker.processSample (pinkAverage.processSample (p)));
                auto r = brownNoise.getNextSample();
                brownBuffer.setSample (ch, i, brownDcBlocker.processSample (brownAverage.processSample (r)));
            }
        }

        updateEQCurves();

        for (int ch = 0; ch < K; ++ch)
        {
            for (int i = 0; i < N; ++i)
            {
                // The fraction is cut off, so 1.9 still selects pink; 3 and above give silence.
                auto k = (int) tone;
                auto selected = k == 0   ? whiteBuffer.getSample (ch, i)
                                : k == 1 ? pinkBuffer.getSample (ch, i)
                                : k == 2 ? brownBuffer.getSample (ch, i)
                                         : 0.0f;

                auto n = selected * juce::Decibels::decibelsToGain (noiseDb);
                auto b = bandPassFilters[(size_t) (ch % 2)].processSample (n);
                auto m = mix / 100;
                auto x = buffer.getSample (ch, i);
                // At a mix of 25 this is 0.75 of the input plus 0.25 of the noise. The peak filter
                // follows the sum, so it shapes both.
                auto y = (1 - m) * x + m * b;
                buffer.setSample (ch, i, peakFilters[(size_t) (ch % 2)].processSample (y));
            }
        }
    }

    float sampleRate = 44100.0f;
    int blockSize = 0;
    int numChannels = 0;

    float noiseDb = -6.0f;
    float tone = 0.0f;
    float mix = 50.0f;
    float freq = 20.0f;
    float width = 1.0f;
    float peakDb = 0.0f;
    float inputDb = 0.0f;
    float outputDb = 0.0f;

    juce::Random whiteRandom;
    PinkNoise pinkNoise;
    BrownNoise brownNoise;

    DcBlocker whiteDcBlocker;
    MovingAverage whiteAverage;
    DcBlocker pinkDcBlocker;
    MovingAverage pinkAverage;
    DcBlocker brownDcBlocker;
    MovingAverage brownAverage;

    std::array<juce::dsp::IIR::Filter<float>, 2> bandPassFilters;
    std::array<juce::dsp::IIR::Filter<float>, 2> peakFilters;
};
} // namespace reference
