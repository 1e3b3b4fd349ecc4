// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <ebur128.h>

#include <optional>
#include <vector>

/** Sample peak, RMS and, by libebur128, integrated loudness (EBU R128) and, when asked for, true
    peak, of audio handed over block by block. */
class LevelMeter
{
public:
    LevelMeter (int numChannels, double sampleRate, bool withTruePeak);
    ~LevelMeter();

    void add (const juce::AudioBuffer<float>& block, int numSamples);

    double samplePeak() const { return peak; } // linear
    double rms() const;
    std::optional<double> truePeak() const; // linear
    std::optional<double> loudness() const; // LUFS; nothing for audio too short or quiet to measure

private:
    int numChannels;
    bool measuresTruePeak;
    ebur128_state* state = nullptr;
    std::vector<float> interleaved;
    double peak = 0.0;
    double sumOfSquares = 0.0;
    juce::int64 count = 0;

    JUCE_DECLARE_NON_COPYABLE (LevelMeter)
};

/** Integrated loudness (EBU R128) of a buffer; nothing when it cannot be measured. */
std::optional<double> measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);
