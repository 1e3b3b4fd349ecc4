#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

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

/** The riser engine: coloured noise, a resonant band-pass swept by `freq`, blended with the
    input and given a bell peak at the same frequency.

    The settings hold each parameter's real value in its own unit. They may be written from any
    thread while the audio thread runs `process`.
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

    void updateEQCurves() {}

    void process (juce::AudioBuffer<SampleType>& buffer)
    {
        juce::ignoreUnused (buffer);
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

    std::array<juce::dsp::IIR::Filter<SampleType>, 2> bandPassFilters;
    std::array<juce::dsp::IIR::Filter<SampleType>, 2> peakFilters;
};
