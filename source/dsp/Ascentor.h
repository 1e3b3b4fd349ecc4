// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Biquad.h"
#include "BlockRandom.h"
#include "BrownNoise.h"
#include "BrownWalkAhead.h"
#include "Conditioning.h"
#include "FloatLanes.h"
#include "PinkNoise.h"
#include "Settings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <type_traits>
#include <vector>

/** The riser engine: coloured noise, a resonant band-pass swept by `freq`, blended with the
    input and given a bell peak at the same frequency.

    The settings hold each parameter's real value in its own unit. They may be written from any
    thread while the audio thread runs `process`, which allocates nothing and takes no lock.

    `Lanes` (see FloatLanes.h) carries the three noise colours through their conditioning
    together, and the two channels of a stereo block through their filters together; both give
    the very samples of the one-at-a-time arithmetic, which FloatLanes::None keeps to throughout
    (for comparison in tests and benchmarks). Mono and three or more channels are filtered one
    channel after another whatever `Lanes` is.
*/
template <typename SampleType, typename Lanes = FloatLanes::Native>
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

        if (usesLanes && static_cast<size_t> (std::max (newBlockSize, 0)) > leftNoise.size())
            leftNoise.resize (static_cast<size_t> (newBlockSize));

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
        brownAhead.begun = false;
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
        updateEQCurves();

        // Each channel takes the next stretch of every noise stream, so drawing the noise as the
        // channel is filtered hands out the very values a separate noise pass would.
        if constexpr (usesLanes)
        {
            if (coloursCanRunInLanes())
            {
                const auto samples = buffer.getNumSamples();
                if (buffer.getNumChannels() == 2 && static_cast<size_t> (samples) <= leftNoise.size())
                    processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), samples);
                else
                    processChannels (buffer, [this] (int count, auto&& use) { this->drawInColourLanes (count, use); });
                return;
            }
        }

        NoiseRun noise (*this);
        processChannels (buffer, [&noise] (int count, auto&& use) { noise.draw (count, use); });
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

    static constexpr bool usesLanes = std::is_same_v<SampleType, float> && ! std::is_same_v<Lanes, FloatLanes::None>;

    /** The three noise streams for the length of one block, one colour after another: the way
        without lanes, and the first block of the engine's life (see coloursCanRunInLanes).

        Small running state is worked on in copies (the compiler cannot otherwise tell it apart
        from the samples written through the buffer) and put back when the block is done.
    */
    class NoiseRun
    {
    public:
        explicit NoiseRun (Ascentor& engineToRun) noexcept
            : engine (engineToRun),
              white (engineToRun.whiteRandom),
              pinkDraws (engineToRun.pinkNoise.random),
              pink (engineToRun.pinkNoise),
              whiteMean (engineToRun.whiteAverage),
              pinkMean (engineToRun.pinkAverage),
              brownMean (engineToRun.brownAverage),
              whiteBlocker (engineToRun.whiteDcBlocker),
              pinkBlocker (engineToRun.pinkDcBlocker),
              brownBlocker (engineToRun.brownDcBlocker),
              gain (engineToRun.noiseGain)
        {
        }

        ~NoiseRun()
        {
            // The pink generator's own juce::Random is handed back by its BlockRandom, after this
            // copy of the generator has gone back with the seed it started from.
            pink.random = engine.pinkNoise.random;
            engine.pinkNoise = pink;
            engine.whiteAverage = whiteMean;
            engine.pinkAverage = pinkMean;
            engine.brownAverage = brownMean;
            engine.whiteDcBlocker = whiteBlocker;
            engine.pinkDcBlocker = pinkBlocker;
            engine.brownDcBlocker = brownBlocker;
            engine.noiseGain = gain;
        }

        NoiseRun (const NoiseRun&) = delete;
        NoiseRun& operator= (const NoiseRun&) = delete;

        /** Hands `count` values of noise to `use (index, value)`, one channel-sample after another. */
        template <typename Use>
        forcedinline void draw (int count, Use&& use) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                const auto whiteValue = whiteBlocker.processSample (whiteMean.processSample (white.nextFloat()));
                const auto pinkValue = pinkBlocker.processSample (pinkMean.processSample (pink.getNextSample (pinkDraws)));
                const auto brownValue = brownBlocker.processSample (brownMean.processSample (engine.brownNoise.getNextSample()));

                use (i, selectColour (engine.tone, whiteValue, pinkValue, brownValue) * gain (engine.noiseDb));
            }
        }

    private:
        Ascentor& engine;
        BlockRandom white, pinkDraws;
        PinkNoise pink;
        MovingAverage whiteMean, pinkMean, brownMean;
        DcBlocker whiteBlocker, pinkBlocker, brownBlocker;
        DecibelGain gain;
    };

    /** Whether the colours' conditioning can run in lanes: once all three moving averages are past
        their first values, which pass unchanged (the lanes do only what comes after).
    */
    bool coloursCanRunInLanes() const noexcept
    {
        constexpr auto full = MovingAverage::windowSize;
        return usesLanes && whiteAverage.count >= full && pinkAverage.count >= full && brownAverage.count >= full;
    }

    /** Hands `count` values of noise to `use (index, value)`, exactly those NoiseRun::draw would.

        The three colours' moving averages and DC blockers run in lanes 0 to 2; lane 3 runs the same
        stages on zeros, which stay exactly +0, so silence is selected like a colour. All running
        state is held in local variables for the length of the call, where the compiler keeps it in
        registers, and put back at the end.
    */
    template <typename Use>
    forcedinline void drawInColourLanes (int count, Use&& use) noexcept
    {
        constexpr int windowSize = MovingAverage::windowSize;
        static_assert (windowSize == 4, "the window below is four registers");

        auto whiteSeed = static_cast<juce::uint64> (whiteRandom.getSeed());
        SeedDraws pinkDraws { static_cast<juce::uint64> (pinkNoise.random.getSeed()) };
        auto pinkRows = pinkNoise.rows;
        auto pinkSum = pinkNoise.runningSum;
        auto pinkIndex = pinkNoise.index;
        const auto pinkMask = pinkNoise.indexMask;
        const auto pinkScale = pinkNoise.scale;

        const auto* brownTable = brownNoise.table.data();
        auto brownSize = brownNoise.table.size();
        auto brownPosition = brownNoise.readPosition;

        if (! brownAhead.begun)
            brownAhead.begin (brownNoise);
        auto* aheadWalk = brownAhead.walk.data();
        auto aheadPosition = brownAhead.position;
        auto aheadEnd = brownAhead.begun ? brownAhead.walk.size() : 0;
        auto aheadSeed = brownAhead.seed;
        auto aheadLeak = brownAhead.leak;
        auto aheadPrevious = brownAhead.previous, aheadSmallest = brownAhead.smallest, aheadLargest = brownAhead.largest;

        // The window, oldest first, in each colour's own ring order; white's ring position is the one
        // all three go back to (the averages always run in step, so it is each one's own).
        const auto firstOldest = whiteAverage.oldestIndex;
        const auto window = [this] (int age)
        {
            const auto at = [age] (const MovingAverage& average)
            { return average.history[static_cast<size_t> ((average.oldestIndex + age) & (windowSize - 1))]; };
            return Lanes::set (at (whiteAverage), at (pinkAverage), at (brownAverage), 0.0f);
        };
        auto oldest = window (0), second = window (1), third = window (2), newest = window (3);
        auto sum = Lanes::set (whiteAverage.sum, pinkAverage.sum, brownAverage.sum, 0.0f);
        const auto pole = Lanes::set (whiteDcBlocker.pole, pinkDcBlocker.pole, brownDcBlocker.pole, 0.0f);
        auto lastInput = Lanes::set (whiteDcBlocker.lastInput, pinkDcBlocker.lastInput, brownDcBlocker.lastInput, 0.0f);
        auto lastOutput = Lanes::set (whiteDcBlocker.lastOutput, pinkDcBlocker.lastOutput, brownDcBlocker.lastOutput, 0.0f);

        // The averages divide by four; multiplying by a quarter gives the same number, exactly.
        const auto quarter = Lanes::fill (1.0f / static_cast<float> (windowSize));

        auto gain = noiseGain;
        auto lastColour = std::numeric_limits<float>::quiet_NaN();
        size_t colourLane = silentLane;

        for (int i = 0; i < count; ++i)
        {
            const auto whiteDraw = BlockRandom::nextFloat (whiteSeed);
            const auto pinkDraw = PinkNoise::step (pinkRows, pinkSum, pinkIndex, pinkMask, pinkScale, pinkDraws);

            if (aheadPosition < aheadEnd)
                BrownWalkAhead::step (aheadWalk, aheadPosition, aheadSeed, aheadLeak, aheadPrevious, aheadSmallest, aheadLargest);

            if (brownPosition == brownSize)
            {
                brownAhead.position = aheadPosition;
                brownAhead.seed = aheadSeed;
                brownAhead.previous = aheadPrevious;
                brownAhead.smallest = aheadSmallest;
                brownAhead.largest = aheadLargest;
                brownNoise.readPosition = brownPosition;
                brownAhead.refill (brownNoise);

                brownTable = brownNoise.table.data();
                brownSize = brownNoise.table.size();
                brownPosition = 0;
                aheadWalk = brownAhead.walk.data();
                aheadEnd = brownAhead.begun ? brownAhead.walk.size() : 0;
                aheadPosition = brownAhead.position;
                aheadSeed = brownAhead.seed;
                aheadLeak = brownAhead.leak;
                aheadPrevious = brownAhead.previous;
                aheadSmallest = brownAhead.smallest;
                aheadLargest = brownAhead.largest;
            }
            const auto brownDraw = brownTable[brownPosition++];

            const auto x = Lanes::set (whiteDraw, pinkDraw, brownDraw, 0.0f);
            sum = (x - oldest) + sum;
            oldest = second;
            second = third;
            third = newest;
            newest = x;

            const auto mean = sum * quarter;
            const auto y = pole * lastOutput + (mean - lastInput);
            lastInput = mean;
            lastOutput = y;

            // `tone` is converted again only when it changes; NaN never compares equal, so the
            // first value always converts it.
            if (const float colour = tone; ! (colour == lastColour))
            {
                lastColour = colour;
                colourLane = laneOfColour (colour);
            }

            use (i, y.get (colourLane) * gain (noiseDb));
        }

        // A seed is handed back only once drawn from: juce::Random keeps one it was given as it is.
        if (count > 0)
        {
            whiteRandom.setSeed (BlockRandom::seedOf (whiteSeed));
            pinkNoise.random.setSeed (BlockRandom::seedOf (pinkDraws.seed));
        }
        pinkNoise.rows = pinkRows;
        pinkNoise.runningSum = pinkSum;
        pinkNoise.index = pinkIndex;
        brownNoise.readPosition = brownPosition;
        brownAhead.position = aheadPosition;
        brownAhead.seed = aheadSeed;
        brownAhead.previous = aheadPrevious;
        brownAhead.smallest = aheadSmallest;
        brownAhead.largest = aheadLargest;
        noiseGain = gain;

        float values[windowSize][4], sums[4], inputs[4], outputs[4];
        oldest.store (values[0]);
        second.store (values[1]);
        third.store (values[2]);
        newest.store (values[3]);
        sum.store (sums);
        lastInput.store (inputs);
        lastOutput.store (outputs);

        const auto nowOldest = (firstOldest + count) & (windowSize - 1);
        const auto keepAverage = [&] (MovingAverage& average, size_t lane)
        {
            for (int age = 0; age < windowSize; ++age)
                average.history[static_cast<size_t> ((nowOldest + age) & (windowSize - 1))] = values[age][lane];
            average.oldestIndex = nowOldest;
            average.sum = sums[lane];
        };
        const auto keepBlocker = [&] (DcBlocker& blocker, size_t lane)
        {
            blocker.lastInput = inputs[lane];
            blocker.lastOutput = outputs[lane];
        };
        keepAverage (whiteAverage, 0);
        keepAverage (pinkAverage, 1);
        keepAverage (brownAverage, 2);
        keepBlocker (whiteDcBlocker, 0);
        keepBlocker (pinkDcBlocker, 1);
        keepBlocker (brownDcBlocker, 2);
    }

    /** A juce::Random's sequence from a seed held by value (see BlockRandom). */
    struct SeedDraws
    {
        float nextFloat() noexcept { return BlockRandom::nextFloat (seed); }

        juce::uint64 seed;
    };

    static constexpr size_t silentLane = 3;

    /** The lane selectColour picks; the silent lane for anything else. */
    static size_t laneOfColour (float colour) noexcept
    {
        if (! (colour > -1.0f && colour < 3.0f))
            return silentLane;

        const auto truncated = static_cast<int> (colour);
        return truncated >= 0 && truncated <= 2 ? static_cast<size_t> (truncated) : silentLane;
    }

    /** Channel after channel, each over the whole block, taking its noise from `draw`. */
    template <typename Draw>
    forcedinline void processChannels (juce::AudioBuffer<SampleType>& buffer, Draw&& draw) noexcept
    {
        const auto samples = buffer.getNumSamples();

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto parity = static_cast<size_t> (channel % 2);
            auto bandPass = bandPassFilters[parity].section();
            auto peak = peakFilters[parity].section();
            auto* data = buffer.getWritePointer (channel);

            draw (samples, [&] (int i, float noise)
            {
                const auto band = bandPass.processSample (static_cast<SampleType> (noise));
                const auto m = mix / 100.0f;
                data[i] = peak.processSample ((1.0f - m) * data[i] + m * band);
            });

            bandPassFilters[parity].keepState (bandPass);
            peakFilters[parity].keepState (peak);
        }
    }

    /** Both channels of a stereo block in one pass of lanes.

        The right channel's noise follows the whole of the left channel's in each stream, so the
        left channel's is drawn first and kept; the right channel's is then drawn as the lanes
        need it, which lets the noise streams and the filters' chains overlap.
    */
    void processStereo (float* left, float* right, int samples) noexcept
    {
        auto* leftValues = leftNoise.data();
        drawInColourLanes (samples, [leftValues] (int i, float value) { leftValues[i] = value; });

        using Filter = Biquad<float>;
        auto bandPass = Filter::template stereoSection<Lanes> (bandPassFilters[0], bandPassFilters[1]);
        auto peak = Filter::template stereoSection<Lanes> (peakFilters[0], peakFilters[1]);

        // The blend's factors are worked out again only when `mix` changes (a division saved per
        // sample); NaN never compares equal, so the first sample always works them out.
        auto lastMix = std::numeric_limits<float>::quiet_NaN();
        auto keep = Lanes::fill (0.0f), take = Lanes::fill (0.0f);

        drawInColourLanes (samples, [&] (int i, float rightValue)
        {
            const auto band = bandPass.processSample (Lanes::pair (leftValues[i], rightValue));

            if (const float mixNow = mix; ! (mixNow == lastMix))
            {
                lastMix = mixNow;
                const auto m = mixNow / 100.0f;
                keep = Lanes::fill (1.0f - m);
                take = Lanes::fill (m);
            }

            const auto blend = keep * Lanes::loadPair (left + i, right + i) + take * band;
            peak.processSample (blend).storePair (left + i, right + i);
        });

        Filter::keepStates (bandPass, bandPassFilters[0], bandPassFilters[1]);
        Filter::keepStates (peak, peakFilters[0], peakFilters[1]);
    }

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

    BrownWalkAhead brownAhead { std::vector<float> (usesLanes ? brownNoise.walk.size() : 0) };

    /** The left channel's noise while the stereo pass draws the right channel's: room from the
        start for blocks of up to 4096 samples, more when `prepare` announces larger ones. A
        larger block than there is room for takes the channel-by-channel path.
    */
    std::vector<float> leftNoise = std::vector<float> (usesLanes ? 4096 : 0);
};
