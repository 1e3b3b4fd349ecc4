// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sonogram.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
// Cuts a mono signal into overlapping frames, turns each into a power spectrum and reads levels, a
// mean frequency or a picture from the result. add() buffers samples in pending and hands complete
// frames to takeFrame(), which appends one row of getNumBins() powers to power. pendingStart and
// nextFrameStart count samples from the start of the signal, so the frames don't depend on how it
// is split into blocks. A tail too short for a frame waits in pending and appears in no result.
constexpr float floorDb = -120.0f;
constexpr float displayRangeDb = 80.0f;
// The bottom of the log axis must stay above zero, since draw() divides by it.
constexpr double lowestHz = 20.0;

// A full-scale sine through a Hann window peaks at a quarter of the FFT size.
constexpr double fullScaleMagnitude = Sonogram::fftSize / 4.0;

std::array<juce::Colour, 256> makePalette()
{
    juce::ColourGradient gradient (juce::Colour (0xff05030c), 0.0f, 0.0f, juce::Colour (0xfffff6d8), 1.0f, 0.0f, false);
    gradient.addColour (0.25, juce::Colour (0xff2a0b52));
    gradient.addColour (0.50, juce::Colour (0xff9c1d6b));
    gradient.addColour (0.72, juce::Colour (0xfff0592a));
    gradient.addColour (0.88, juce::Colour (0xffffc23d));

    std::array<juce::Colour, 256> palette;
    for (size_t i = 0; i < palette.size(); ++i)
        palette[i] = gradient.getColourAtPosition (static_cast<double> (i) / 255.0);
    return palette;
}
} // namespace

Sonogram::Sonogram (const float* samples, int numSamples, double rate, int hopSamples)
    : Sonogram (rate, hopSamples)
{
    // One row per complete frame: 4096 samples at a hop of 512 make 1 + 2048 / 512 = 5 frames, or
    // 5120 values.
    power.reserve (numSamples >= fftSize ? indexOf (1 + (numSamples - fftSize) / hop, 0) : 0);
    add (samples, numSamples);
}

// A hop of zero would keep the loop in add() on the same frame forever, hence the minimum of 1.
Sonogram::Sonogram (double rate, int hopSamples)
    : sampleRate (rate),
      hop (juce::jmax (1, hopSamples))
{
}

void Sonogram::add (const float* samples, int numSamples)
{
    // Samples before the next frame's start are never needed (a hop above the FFT size skips some).
    auto skip = juce::jlimit (static_cast<juce::int64> (0), static_cast<juce::int64> (numSamples), nextFrameStart - (pendingStart + static_cast<juce::int64> (pending.size())));
    // Only a hop above the FFT size leaves a gap. At a hop of 5000, pending is empty at sample
    // 2048 after the first frame, so a next block of 4096 drops 2952 samples and keeps 1144.
    if (pending.empty())
        pendingStart += skip;
    else
        skip = 0;
    pending.insert (pending.end(), samples + skip, samples + numSamples);

    while (nextFrameStart + fftSize <= pendingStart + static_cast<juce::int64> (pending.size()))
    {
        takeFrame (pending.data() + (nextFrameStart - pendingStart));
        nextFrameStart += hop;
    }

    // At a hop of 512 the last 1536 samples of a frame stay for the next one. The limit to
    // pending.size() matters when the next frame starts beyond what has arrived.
    const auto done = juce::jmin (static_cast<juce::int64> (pending.size()), nextFrameStart - pendingStart);
    if (done > 0)
    {
        pending.erase (pending.begin(), pending.begin() + static_cast<std::ptrdiff_t> (done));
        pendingStart += done;
    }
}

void Sonogram::takeFrame (const float* start)
{
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    std::copy (start, start + fftSize, fftBuffer.begin());
    window.multiplyWithWindowingTable (fftBuffer.data(), fftSize);
    fft.performFrequencyOnlyForwardTransform (fftBuffer.data());

    for (int bin = 0; bin < getNumBins(); ++bin)
    {
        // A sine of amplitude 0.5 centred on a bin has magnitude 256, so 256 / 512 squared stores
        // 0.25, about -6 dB.
        const auto magnitude = fftBuffer[static_cast<size_t> (bin)] / fullScaleMagnitude;
        power.push_back (static_cast<float> (magnitude * magnitude));
    }
    ++numFrames;
}

float Sonogram::getLevelDb (int frame, int bin) const
{
    const auto p = power[indexOf (frame, bin)];
    return p > 0.0f ? juce::jmax (floorDb, 10.0f * std::log10 (p)) : floorDb;
}

double Sonogram::getEnergyCentreHz (int frame) const
{
    double weighted = 0.0, total = 0.0;
    // Bin 0 is left out because a constant offset would pull the mean down. Equal power in bins 10
    // and 30 at 48 kHz gives 20 * 23.4375 = 468.75 Hz.
    for (int bin = 1; bin < getNumBins(); ++bin)
    {
        const auto p = static_cast<double> (power[indexOf (frame, bin)]);
        weighted += p * bin * sampleRate / fftSize;
        total += p;
    }
    return total > 0.0 ? weighted / total : 0.0;
}

juce::Image Sonogram::draw (int width, int height, bool (*stopped)()) const
{
    juce::Image image (juce::Image::RGB, width, height, true);
    // Without a frame there is no maximum to take below, so the picture stays black.
    if (numFrames == 0)
        return image;

    static const auto palette = makePalette();
    const auto nyquist = sampleRate / 2.0;
    const auto hzPerBin = sampleRate / fftSize;

    // Each pixel row covers a band of bins on the log axis; it shows the loudest of them.
    const auto rowToHz = [&] (double row)
    { return lowestHz * std::pow (nyquist / lowestHz, 1.0 - row / (height - 1)); };

    // The colours span the loudest 80 dB of this render, whatever its level.
    const auto loudestDb = 10.0f * std::log10 (juce::jmax (1.0e-12f, *std::max_element (power.begin(), power.end())));

    // Rows span the same bands in every column: work them out once.
    std::vector<std::pair<int, int>> bands (static_cast<size_t> (height));
    for (int y = 0; y < height; ++y)
    {
        // The band reaches half a row either way and rounds outwards, so no bin falls between two
        // rows. Low rows may share a bin, and the limits keep bin 0 out and the band from being
        // empty.
        const auto lowBin = juce::jlimit (1, getNumBins() - 1, static_cast<int> (std::floor (rowToHz (y + 0.5) / hzPerBin)));
        const auto highBin = juce::jlimit (lowBin, getNumBins() - 1, static_cast<int> (std::ceil (rowToHz (y - 0.5) / hzPerBin)));
        bands[static_cast<size_t> (y)] = { lowBin, highBin };
    }

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int x = 0; x < width; ++x)
    {
        if (stopped != nullptr && stopped())
            return {};
        const auto frame = juce::jmin (numFrames - 1, x * numFrames / width);
        const auto* framePower = power.data() + indexOf (frame, 0);

        for (int y = 0; y < height; ++y)
        {
            // The loudest bin of the band; its level is the band's, as the level rises with the power.
            const auto [lowBin, highBin] = bands[static_cast<size_t> (y)];
            const auto loudest = *std::max_element (framePower + lowBin, framePower + highBin + 1);
            const auto level = loudest > 0.0f ? juce::jmax (floorDb, 10.0f * std::log10 (loudest)) : floorDb;

            // The loudest level maps to 255, one 40 dB below it to 127, and anything 80 dB or more
            // below to 0.
            const auto index = juce::jlimit (0, 255, static_cast<int> (255.0f * (level - (loudestDb - displayRangeDb)) / displayRangeDb));
            pixels.setPixelColour (x, y, palette[static_cast<size_t> (index)]);
        }
    }

    juce::Graphics g (image);
    g.setFont (13.0f);
    const auto seconds = static_cast<double> ((numFrames - 1) * hop + fftSize) / sampleRate;

    for (const auto hz : { 100.0, 1000.0, 10000.0 })
    {
        if (hz >= nyquist)
            continue;
        // The inverse of rowToHz, so the lines sit on the rows that show their frequency.
        const auto y = static_cast<float> ((height - 1) * (1.0 - std::log (hz / lowestHz) / std::log (nyquist / lowestHz)));
        g.setColour (juce::Colours::white.withAlpha (0.25f));
        g.drawHorizontalLine (juce::roundToInt (y), 0.0f, static_cast<float> (width));
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawText (hz >= 1000.0 ? juce::String (hz / 1000.0) + " kHz" : juce::String (hz) + " Hz", 6, juce::roundToInt (y) - 16, 80, 14, juce::Justification::left);
    }

    // Whole seconds, or whole minutes and their steps for long renders, about twenty lines at most.
    auto step = 1;
    // The assignment inside the test keeps the last candidate tried: 90 s gives a step of 5, and
    // beyond 12000 s it stays at 600.
    for (const auto candidate : { 1, 2, 5, 10, 15, 30, 60, 120, 300, 600 })
        if ((step = candidate) * 20 >= seconds)
            break;

    for (int second = step; second < seconds; second += step)
    {
        const auto x = static_cast<float> (second / seconds * width);
        g.setColour (juce::Colours::white.withAlpha (0.15f));
        g.drawVerticalLine (juce::roundToInt (x), 0.0f, static_cast<float> (height));
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        g.drawText (second % 60 == 0 && second > 0 && step >= 60 ? juce::String (second / 60) + " min" : juce::String (second) + " s", juce::roundToInt (x) + 3, height - 18, 40, 14, juce::Justification::left);
    }

    return image;
}
