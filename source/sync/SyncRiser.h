// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SongTime.h"
#include "SyncParameters.h"
#include "dsp/Ascentor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>

/** Every setting of Liftora Sync in its parameter's own unit, written from any thread (as the
    engine's are) and read by the audio thread. A choice holds its index. */
struct SyncSettings
{
    // The rows shared with Liftora.
    RelaxedFloat noiseDb { SyncTable::liftoraRow ("noise").defaultValue };
    RelaxedFloat tone { SyncTable::liftoraRow ("tone").defaultValue };
    RelaxedFloat mix { SyncTable::liftoraRow ("mix").defaultValue };
    RelaxedFloat width { SyncTable::liftoraRow ("width").defaultValue };
    RelaxedFloat peakDb { SyncTable::liftoraRow ("peak").defaultValue };
    RelaxedFloat inputDb { SyncTable::liftoraRow ("input").defaultValue };
    RelaxedFloat outputDb { SyncTable::liftoraRow ("output").defaultValue };

    // Sync's own.
    RelaxedFloat length { syncParameterTable[SyncRow::length].defaultValue };
    RelaxedFloat startBar { syncParameterTable[SyncRow::startBar].defaultValue };
    RelaxedFloat mode { syncParameterTable[SyncRow::mode].defaultValue };
    RelaxedFloat fromHz { syncParameterTable[SyncRow::from].defaultValue };
    RelaxedFloat toHz { syncParameterTable[SyncRow::to].defaultValue };
    RelaxedFloat curve { syncParameterTable[SyncRow::curve].defaultValue };
    RelaxedFloat swellDb { syncParameterTable[SyncRow::swell].defaultValue };

    /** The rise the own settings describe, each value brought into its range (a choice to one of
        its labels), since nothing else stands between a host and the audio thread here. */
    RiseShape rise() const noexcept
    {
        const auto within = [] (float value, std::size_t row)
        {
            const auto& info = syncParameterTable[row];
            return value >= info.start ? std::min (value, info.end) : info.start; // NaN takes the start
        };

        RiseShape shape;
        shape.lengthBars = 1 << static_cast<int> (within (length, SyncRow::length));
        shape.startBar = static_cast<int> (within (startBar, SyncRow::startBar));
        shape.once = static_cast<int> (within (mode, SyncRow::mode)) == static_cast<int> (RiseMode::once);
        shape.fromHz = within (fromHz, SyncRow::from);
        shape.toHz = within (toHz, SyncRow::to);
        shape.curve = static_cast<RiseCurve> (static_cast<int> (within (curve, SyncRow::curve)));
        shape.swellDb = within (swellDb, SyncRow::swell);
        return shape;
    }
};

/** Gives each of Sync's settings the value `valueOf (id)` gives for its parameter: the one place
    that knows which setting a parameter drives. */
template <typename ValueOf>
void setSyncSettings (SyncSettings& settings, ValueOf&& valueOf)
{
    // In the tables' orders.
    using Setting = RelaxedFloat SyncSettings::*;
    constexpr Setting shared[] { &SyncSettings::noiseDb, &SyncSettings::tone, &SyncSettings::mix, &SyncSettings::width, &SyncSettings::peakDb, &SyncSettings::inputDb, &SyncSettings::outputDb };
    constexpr Setting own[] { &SyncSettings::length, &SyncSettings::startBar, &SyncSettings::mode, &SyncSettings::fromHz, &SyncSettings::toHz, &SyncSettings::curve, &SyncSettings::swellDb };
    static_assert (std::size (shared) == syncSharedRows.size() && std::size (own) == syncParameterTable.size());

    for (size_t i = 0; i < std::size (shared); ++i)
        settings.*shared[i] = valueOf (syncSharedRows[i]->id);
    for (size_t i = 0; i < std::size (own); ++i)
        settings.*own[i] = valueOf (syncParameterTable[i].id);
}

/** Liftora's engine driven by the song instead of a Freq parameter.

    The block is worked through in pieces that end at the grid points of SongTime and at the
    block's end; each piece gets the frequency and noise level of its grid point. One engine runs
    each channel as a mono block: a stereo engine hands the right channel the noise that follows
    the whole of the left channel's in the same block, so where the host's blocks end would move
    the noise from one channel to the other. A mono engine's output does not depend on where its
    blocks are cut while its settings change only at the cuts, which is what keeps the output the
    same whatever the host's block size. A stereo block's two engines run each piece together
    (Ascentor::processPair): their filters in SIMD lanes, one design of the filters for both, and
    each channel still the very samples of its engine alone.

    Outside a rise that plays once the engines stand (no noise, no filter) and the samples get the
    gains only; entering a rise starts its filters from silence, as at the first rise.

    `Engine` is Ascentor<float> but for tests that record what the engine is given.
*/
template <typename Engine = Ascentor<float>>
class SyncRiser
{
public:
    static constexpr int maxChannels = 2;

    void prepare (double newSampleRate, int newMaximumBlockSize, int newNumChannels)
    {
        sampleRate = newSampleRate;
        maximumBlockSize = newMaximumBlockSize;
        juce::ignoreUnused (newNumChannels); // each engine runs one channel

        for (auto& engine : engines)
            engine.prepare (sampleRate, maximumBlockSize, 1);
    }

    /** Puts each channel's noise where a fresh engine with this seed would, so that a rendering
        can be repeated; the channels get different seeds. */
    void reseed (juce::int64 seed)
    {
        for (size_t channel = 0; channel < engines.size(); ++channel)
            engines[channel].reseed (seed + 16 * static_cast<juce::int64> (channel));
    }

    /** Renders a block in place, its first sample at the song position `position` gives (as a
        host's playhead gives it for the block). Mono or stereo; more channels are left as they
        are. The caller flushes denormals, as Liftora's processor does around its engine. */
    void process (juce::AudioBuffer<float>& buffer, const juce::Optional<juce::AudioPlayHead::PositionInfo>& position) noexcept
    {
        const auto numSamples = buffer.getNumSamples();
        const auto channels = std::min (buffer.getNumChannels(), maxChannels);
        if (numSamples == 0)
            return;

        const SongTime time (position, sampleRate);
        const auto shape = settings.rise();
        auto* const* data = buffer.getArrayOfWritePointers();

        auto progress = 0.0;
        auto inside = true;

        for (int offset = 0; offset < numSamples;)
        {
            const auto end = time.nextChange (offset, numSamples);
            progress = time.known() ? shape.progressAt (time.barsAt (time.placeAt (offset))) : 0.0;
            inside = progress >= 0.0;

            if (inside)
                renderRise (data, channels, offset, end - offset, shape, progress);
            else
                passWithGains (data, channels, offset, end - offset);

            wasInside = inside;
            offset = end;
        }

        display.status.store (static_cast<int> (time.status()), std::memory_order_relaxed);
        display.inside.store (inside, std::memory_order_relaxed);
        display.progress = static_cast<float> (inside ? progress : 0.0);
        display.frequency = inside ? shape.frequencyAt (progress) : 0.0f;
    }

    SyncSettings settings;

    /** What the editor shows of the latest block's end, written by the audio thread. */
    struct Display
    {
        std::atomic<int> status { static_cast<int> (SyncStatus::noPosition) };
        std::atomic<bool> inside { true };
        RelaxedFloat progress { 0.0f };
        RelaxedFloat frequency { 0.0f };
    };
    Display display;

    std::array<Engine, maxChannels> engines;

private:
    void renderRise (float* const* data, int channels, int offset, int count, const RiseShape& shape, double progress) noexcept
    {
        if (! wasInside)
            for (auto& engine : engines)
                engine.prepare (sampleRate, maximumBlockSize, 1); // clears the filters; allocates nothing at the same size

        const auto frequency = shape.frequencyAt (progress);
        const auto noiseDb = settings.noiseDb + shape.swellAt (progress);

        const auto input = [this]
        { return inputGain (settings.inputDb); };
        const auto output = [this]
        { return outputGain (settings.outputDb); };

        for (int channel = 0; channel < channels; ++channel)
        {
            auto& engine = engines[static_cast<size_t> (channel)];
            engine.freq = frequency;
            engine.noiseDb = noiseDb;
            engine.tone = static_cast<float> (settings.tone);
            engine.mix = static_cast<float> (settings.mix);
            engine.width = static_cast<float> (settings.width);
            engine.peakDb = static_cast<float> (settings.peakDb);
        }

        // Two channels go through their engines together (each still its own mono block, with
        // one design of the filters for both); one goes through its engine alone.
        if (channels == 2)
        {
            engines[0].processPair (engines[1], data[0] + offset, data[1] + offset, count, input, output);
        }
        else if (channels == 1)
        {
            // A buffer that refers to existing channels allocates nothing.
            juce::AudioBuffer<float> piece (data, 1, offset, count);
            engines[0].process (piece, input, output);
        }
    }

    void passWithGains (float* const* data, int channels, int offset, int count) noexcept
    {
        for (int channel = 0; channel < channels; ++channel)
            for (int i = offset; i < offset + count; ++i)
                data[channel][i] = data[channel][i] * inputGain (settings.inputDb) * outputGain (settings.outputDb);
    }

    double sampleRate = 44100.0;
    int maximumBlockSize = 0;
    bool wasInside = true;
    DecibelGain inputGain, outputGain;
};
