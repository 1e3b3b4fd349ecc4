// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Biquad.h"
#include "BlockRandom.h"
#include "BrownNoise.h"
#include "BrownWalkAhead.h"
#include "ColourLanes.h"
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

    void process (juce::AudioBuffer<SampleType>& buffer) { process (buffer, Unity {}, Unity {}); }

    /** No gain at all: the samples are left untouched, not multiplied by one. */
    struct Unity
    {
    };

    /** process between an input and an output gain, in the same pass: `inputGain()` gives the
        factor for the next input sample and `outputGain()` the one for the next output sample,
        either of which may be Unity.
    */
    template <typename InputGain, typename OutputGain>
    void process (juce::AudioBuffer<SampleType>& buffer, InputGain&& inputGain, OutputGain&& outputGain)
    {
        updateEQCurves();

        if constexpr (usesLanes)
        {
            const auto samples = buffer.getNumSamples();
            if (buffer.getNumChannels() == 2 && static_cast<size_t> (samples) <= leftNoise.size() && coloursCanRunInLanes())
            {
                processStereo (*this, 1, buffer.getWritePointer (0), buffer.getWritePointer (1), samples, inputGain, outputGain);
                return;
            }
        }

        renderChannels (buffer, inputGain, outputGain);
    }

    /** Two mono blocks at once: `left` as this engine's process would render it alone and
        `right` as `other`'s would, to the bit (each engine its own noise, filter state and noise
        settings), the two channels filtered together in lanes where both engines' colours run in
        them. For two engines with the same filter and blend settings (sample rate, freq, width,
        peakDb, mix): `other` takes this engine's filter coefficients instead of working out the
        same again, and the blend uses this engine's mix.
    */
    template <typename InputGain, typename OutputGain>
    void processPair (Ascentor& other, SampleType* left, SampleType* right, int samples, InputGain&& inputGain, OutputGain&& outputGain)
    {
        updateEQCurves();
        other.takeEQCurves (*this);

        if constexpr (usesLanes)
        {
            if (coloursCanRunInLanes() && other.coloursCanRunInLanes() && static_cast<size_t> (samples) <= leftNoise.size())
            {
                processStereo (other, 0, left, right, samples, inputGain, outputGain);
                return;
            }
        }

        // A buffer that refers to existing channels allocates nothing.
        juce::AudioBuffer<SampleType> leftBlock (&left, 1, samples), rightBlock (&right, 1, samples);
        renderChannels (leftBlock, inputGain, outputGain);
        other.renderChannels (rightBlock, inputGain, outputGain);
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

    /** The filters' coefficient values of `source`, copied in place (assigning JUCE's coefficient
        objects would allocate). */
    void takeEQCurves (const Ascentor& source) noexcept
    {
        const auto copy = [] (const Biquad<SampleType>& from, Biquad<SampleType>& to)
        {
            const auto& values = from.coefficients->coefficients;
            std::copy (values.begin(), values.end(), to.coefficients->getRawCoefficients());
        };

        for (size_t i = 0; i < bandPassFilters.size(); ++i)
        {
            copy (source.bandPassFilters[i], bandPassFilters[i]);
            copy (source.peakFilters[i], peakFilters[i]);
        }
    }

    /** The block's channels one after another, the filters' coefficients already worked out.

        Each channel takes the next stretch of every noise stream, so drawing the noise as the
        channel is filtered hands out the very values a separate noise pass would.
    */
    template <typename InputGain, typename OutputGain>
    void renderChannels (juce::AudioBuffer<SampleType>& block, InputGain& inputGain, OutputGain& outputGain)
    {
        if constexpr (usesLanes)
        {
            if (coloursCanRunInLanes())
            {
                processChannels (block, [this] (int count, auto&& use) { this->drawInColourLanes (count, use); }, inputGain, outputGain);
                return;
            }
        }

        NoiseRun noise (*this);
        processChannels (block, [&noise] (int count, auto&& use) { noise.draw (count, use); }, inputGain, outputGain);
    }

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
              pink (engineToRun.pinkNoise.state()),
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
            engine.pinkNoise.keep (pink);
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
                const auto pinkValue = pinkBlocker.processSample (pinkMean.processSample (PinkNoise::step (pink, pinkDraws)));
                const auto brownValue = brownBlocker.processSample (brownMean.processSample (engine.brownNoise.getNextSample()));

                use (i, selectColour (engine.tone, whiteValue, pinkValue, brownValue) * gain (engine.noiseDb));
            }
        }

    private:
        Ascentor& engine;
        BlockRandom white, pinkDraws;
        PinkNoise::State pink;
        MovingAverage whiteMean, pinkMean, brownMean;
        DcBlocker whiteBlocker, pinkBlocker, brownBlocker;
        DecibelGain gain;
    };

    /** The conditioning stages of white, pink and brown, in their lanes' order. */
    std::array<ColourStages, 3> colourStages() noexcept
    {
        return { { { whiteAverage, whiteDcBlocker }, { pinkAverage, pinkDcBlocker }, { brownAverage, brownDcBlocker } } };
    }

    /** Whether the colours' conditioning can run in lanes: once all three moving averages are past
        their first values, which pass unchanged (the lanes do only what comes after).
    */
    bool coloursCanRunInLanes() noexcept
    {
        if constexpr (! usesLanes)
            return false;

        const auto stages = colourStages();
        return std::all_of (stages.begin(), stages.end(), [] (const ColourStages& colour)
                            { return colour.average.count >= MovingAverage::windowSize; });
    }

    /** The lanes pass's running state, as one value (see NoiseStreams and ColourConditioning). */
    struct LaneNoise
    {
        NoiseStreams streams;
        ColourConditioning<Lanes> conditioning;
    };

    LaneNoise takeLaneNoise() noexcept
    {
        if (! brownAhead.begun)
            brownAhead.begin (brownNoise);

        return { { SeedDraws::of (whiteRandom), SeedDraws::of (pinkNoise.random), pinkNoise.state(), brownNoise.reader(), brownAhead.run },
                 ColourConditioning<Lanes>::take (colourStages()) };
    }

    void keepLaneNoise (const LaneNoise& noise, int count) noexcept
    {
        noise.streams.white.keepIn (whiteRandom, count > 0);
        noise.streams.pinkDraws.keepIn (pinkNoise.random, count > 0);
        pinkNoise.keep (noise.streams.pink);
        brownNoise.keep (noise.streams.brown);
        brownAhead.run = noise.streams.brownAhead;
        noise.conditioning.keep (colourStages(), count);
    }

    /** The next value of each colour, white, pink and brown in lanes 0 to 2, exactly as the
        generators themselves would draw them. */
    forcedinline Lanes drawColours (NoiseStreams& streams) noexcept
    {
        const auto white = streams.white.nextFloat();
        const auto pink = PinkNoise::step (streams.pink, streams.pinkDraws);

        if (! streams.brownAhead.complete())
            BrownWalkAhead::step (streams.brownAhead);

        // The generator takes the walk made ahead as its next table. The streams' parts go over
        // and come back by value: the loop's copy never has its address taken, which would keep
        // it out of registers.
        if (streams.brown.usedUp())
        {
            brownNoise.keep (streams.brown);
            brownAhead.run = streams.brownAhead;
            brownAhead.refill (brownNoise);
            streams.brown = brownNoise.reader();
            streams.brownAhead = brownAhead.run;
        }

        return Lanes::set (white, pink, streams.brown.next(), 0.0f);
    }

    /** Hands `count` values of noise to `use (index, value)`, exactly those NoiseRun::draw would,
        the colours conditioned side by side in lanes.
    */
    template <typename Use>
    forcedinline void drawInColourLanes (int count, Use&& use) noexcept
    {
        auto noise = takeLaneNoise();
        auto gain = noiseGain;
        auto lastColour = std::numeric_limits<float>::quiet_NaN();
        size_t colourLane = silentLane;

        for (int i = 0; i < count; ++i)
        {
            const auto conditioned = noise.conditioning.processSample (drawColours (noise.streams));

            // `tone` is converted again only when it changes; NaN never compares equal, so the
            // first value always converts it.
            if (const float colour = tone; ! (colour == lastColour))
            {
                lastColour = colour;
                colourLane = laneOfColour (colour);
            }

            use (i, conditioned.get (colourLane) * gain (noiseDb));
        }

        keepLaneNoise (noise, count);
        noiseGain = gain;
    }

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
    template <typename Draw, typename InputGain, typename OutputGain>
    forcedinline void processChannels (juce::AudioBuffer<SampleType>& buffer, Draw&& draw, InputGain& inputGain, OutputGain& outputGain) noexcept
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
                const auto input = withGain (data[i], inputGain);
                data[i] = withGain (peak.processSample ((1.0f - m) * input + m * band), outputGain);
            });

            bandPassFilters[parity].keepState (bandPass);
            peakFilters[parity].keepState (peak);
        }
    }

    /** Both channels of a stereo block in one pass of lanes: the right channel's noise from
        `rightEngine` and its filters that engine's at `rightFilter` (this engine and 1 for a
        stereo block; another engine and 0, as its mono block uses, for processPair).

        The right channel's noise follows the whole of the left channel's in each stream of one
        engine, so the left channel's is drawn first and kept; the right channel's is then drawn
        as the lanes need it, which lets the noise streams and the filters' chains overlap.
    */
    template <typename InputGain, typename OutputGain>
    void processStereo (Ascentor& rightEngine, size_t rightFilter, float* left, float* right, int samples, InputGain& inputGain, OutputGain& outputGain) noexcept
    {
        auto* leftValues = leftNoise.data();
        drawInColourLanes (samples, [leftValues] (int i, float value) { leftValues[i] = value; });

        using Filter = Biquad<float>;
        auto& rightBandPass = rightEngine.bandPassFilters[rightFilter];
        auto& rightPeak = rightEngine.peakFilters[rightFilter];
        auto bandPass = Filter::template stereoSection<Lanes> (bandPassFilters[0], rightBandPass);
        auto peak = Filter::template stereoSection<Lanes> (peakFilters[0], rightPeak);

        // The blend's factors are worked out again only when `mix` changes (a division saved per
        // sample); NaN never compares equal, so the first sample always works them out.
        auto lastMix = std::numeric_limits<float>::quiet_NaN();
        auto keep = Lanes::fill (0.0f), take = Lanes::fill (0.0f);

        rightEngine.drawInColourLanes (samples, [&] (int i, float rightValue)
        {
            const auto band = bandPass.processSample (Lanes::pair (leftValues[i], rightValue));

            if (const float mixNow = mix; ! (mixNow == lastMix))
            {
                lastMix = mixNow;
                const auto m = mixNow / 100.0f;
                keep = Lanes::fill (1.0f - m);
                take = Lanes::fill (m);
            }

            const auto blend = keep * withGain (Lanes::loadPair (left + i, right + i), inputGain) + take * band;
            withGain (peak.processSample (blend), outputGain).storePair (left + i, right + i);
        });

        Filter::keepStates (bandPass, bandPassFilters[0], rightBandPass);
        Filter::keepStates (peak, peakFilters[0], rightPeak);
    }

    /** `value` times the next factor of `gain`: of both channels' samples at once for lanes. */
    template <typename Value, typename Gain>
    static forcedinline Value withGain (Value value, Gain& gain) noexcept
    {
        if constexpr (std::is_same_v<std::decay_t<Gain>, Unity>)
            return value;
        else if constexpr (std::is_same_v<Value, Lanes>)
            return value * Lanes::fill (gain());
        else
            return value * gain();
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

    BrownWalkAhead brownAhead { usesLanes ? brownNoise.walk.size() : 0 };

    /** The left channel's noise while the stereo pass draws the right channel's: room from the
        start for blocks of up to 4096 samples, more when `prepare` announces larger ones. A
        larger block than there is room for takes the channel-by-channel path.
    */
    std::vector<float> leftNoise = std::vector<float> (usesLanes ? 4096 : 0);
};
