// SPDX-License-Identifier: GPL-3.0-or-later
#include "LevelMeter.h"

#include <cmath>

// ebur128_init() returns null on failure. The meter then still gives sample peak and RMS, while
// truePeak() and loudness() return nothing.
LevelMeter::LevelMeter (int channels, double sampleRate, bool withTruePeak)
    : numChannels (channels),
      measuresTruePeak (withTruePeak)
{
    state = ebur128_init (static_cast<unsigned int> (numChannels), static_cast<unsigned long> (sampleRate),
        EBUR128_MODE_I | (withTruePeak ? EBUR128_MODE_TRUE_PEAK : 0));

    // A mono file is heard from both speakers; R128 counts it as two channels of the same signal.
    if (state != nullptr && numChannels == 1)
        ebur128_set_channel (state, 0, EBUR128_DUAL_MONO);
}

LevelMeter::~LevelMeter()
{
    if (state != nullptr)
        ebur128_destroy (&state);
}

void LevelMeter::add (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto frames = static_cast<size_t> (numSamples);
    const auto channels = static_cast<size_t> (numChannels);
    // libebur128 takes interleaved frames, while JUCE keeps each channel apart. In stereo, frame 3
    // of channel 1 lands at 3 * 2 + 1 = 7.
    interleaved.resize (frames * channels);

    for (size_t channel = 0; channel < channels; ++channel)
    {
        const auto* samples = block.getReadPointer (static_cast<int> (channel));
        for (size_t i = 0; i < frames; ++i)
        {
            const auto sample = samples[i];
            interleaved[i * channels + channel] = sample;
            peak = juce::jmax (peak, static_cast<double> (std::abs (sample)));
            sumOfSquares += static_cast<double> (sample) * static_cast<double> (sample);
        }
    }
    // Counts samples of all channels, so rms() is one value over all of them: a stereo block of
    // 4096 frames adds 8192.
    count += static_cast<juce::int64> (frames * channels);

    if (state != nullptr)
        ebur128_add_frames_float (state, interleaved.data(), frames);
}

double LevelMeter::rms() const
{
    return count > 0 ? std::sqrt (sumOfSquares / static_cast<double> (count)) : 0.0;
}

std::optional<double> LevelMeter::truePeak() const
{
    // Without the true peak mode the library has no such figure, and a 0 would read as silence.
    if (state == nullptr || ! measuresTruePeak)
        return std::nullopt;

    double highest = 0.0;
    for (unsigned int channel = 0; channel < static_cast<unsigned int> (numChannels); ++channel)
    {
        double channelPeak = 0.0;
        if (ebur128_true_peak (state, channel, &channelPeak) != EBUR128_SUCCESS)
            return std::nullopt;
        highest = juce::jmax (highest, channelPeak);
    }
    return highest;
}

std::optional<double> LevelMeter::loudness() const
{
    double value = 0.0;
    // The library reports minus infinity when no audio passes its gate; that becomes nothing too.
    if (state == nullptr || ebur128_loudness_global (state, &value) != EBUR128_SUCCESS || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

std::optional<double> measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    LevelMeter meter (buffer.getNumChannels(), sampleRate, false);
    constexpr int chunk = 4096;
    for (int start = 0; start < buffer.getNumSamples(); start += chunk)
    {
        const auto count = juce::jmin (chunk, buffer.getNumSamples() - start);
        // Refers to the buffer's own samples without a copy. The constructor wants writable
        // pointers, hence the cast, but add() only reads them. 10000 samples go in as 4096, 4096
        // and 1808.
        const juce::AudioBuffer<float> part (const_cast<float* const*> (buffer.getArrayOfReadPointers()), buffer.getNumChannels(), start, count);
        meter.add (part, count);
    }
    return meter.loudness();
}
