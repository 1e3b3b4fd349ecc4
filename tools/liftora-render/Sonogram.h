// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** The spectrogram (sonogram) of a mono signal: short-time spectra, frames across time, power per FFT bin. */
class Sonogram
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hopSize = fftSize / 4;

    /** A hop above hopSize skips frames: enough for a small picture of a long render. */
    Sonogram (const float* samples, int numSamples, double sampleRate, int hop = hopSize);

    /** An empty one, for audio handed over in blocks with add(). */
    explicit Sonogram (double sampleRate, int hop = hopSize);

    /** The next samples of the signal; frames are taken as soon as they are complete. */
    void add (const float* samples, int numSamples);

    int getNumFrames() const noexcept { return numFrames; }
    int getNumBins() const noexcept { return fftSize / 2; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Power of one bin in one frame, in dB relative to a full-scale sine. */
    float getLevelDb (int frame, int bin) const;

    /** The power-weighted mean frequency of a frame: where its energy sits. */
    double getEnergyCentreHz (int frame) const;

    /** Frequency on a log axis from 20 Hz to Nyquist (bottom to top), time across, level in colour.
        Drawing stops, giving no picture, as soon as stopped() says so (a signal, say). */
    juce::Image draw (int width, int height, bool (*stopped)() = nullptr) const;

private:
    size_t indexOf (int frame, int bin) const noexcept
    {
        return static_cast<size_t> (frame) * static_cast<size_t> (getNumBins()) + static_cast<size_t> (bin);
    }

    void takeFrame (const float* start);

    double sampleRate;
    int hop;
    int numFrames = 0;
    std::vector<float> power; // numFrames x getNumBins()

    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { static_cast<size_t> (fftSize), juce::dsp::WindowingFunction<float>::hann, false };
    std::vector<float> fftBuffer = std::vector<float> (2 * static_cast<size_t> (fftSize));
    std::vector<float> pending; // the samples from pendingStart on that a frame still needs
    juce::int64 pendingStart = 0;
    juce::int64 nextFrameStart = 0;
};
