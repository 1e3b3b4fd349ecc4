// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one block of the riser, per channel-sample (48 kHz, 512-sample blocks, default parameter
// values), mono and stereo: the engine with its lanes, the same engine kept to one colour and one
// channel at a time, the plain rendering both must match bit for bit, and the processor's whole
// block (input gain, engine, output gain) as a host has it run; and Liftora Sync's whole block at
// the same settings, its song playing at 120 bpm so that the rise moves on every grid step, with
// the two processors' cost side by side.

#include "dsp/Ascentor.h"
#include "PluginProcessor.h"
#include "ReferenceRiser.h"
#include "SyncProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** A block of a quiet sine in every channel. */
juce::AudioBuffer<float> quietSine (int numChannels)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.01f * static_cast<float> (i)));
    return buffer;
}

/** Times `render (buffer)` on a block of quietSine. */
template <typename Render>
void timeBlocks (benchmark::State& state, int numChannels, Render&& render)
{
    auto buffer = quietSine (numChannels);

    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        render (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    // One item is one channel-sample: nanoseconds per channel-sample = 1e9 / items_per_second,
    // which the counter shows directly (CPU time, as items_per_second).
    state.SetItemsProcessed (state.iterations() * numChannels * blockSize);
    state.counters["per_channel_sample"] = benchmark::Counter (static_cast<double> (numChannels * blockSize),
                                                               benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename Engine>
void renderBlocks (benchmark::State& state)
{
    const auto numChannels = static_cast<int> (state.range (0));
    auto engine = std::make_unique<Engine>();
    engine->reseed (1);
    engine->prepare (sampleRate, blockSize, numChannels);
    setEngineSettings (*engine, [] (const juce::String& id) { return findParameterInfo (id)->defaultValue; });

    timeBlocks (state, numChannels, [&engine] (juce::AudioBuffer<float>& buffer) { engine->process (buffer); });
}

void engine (benchmark::State& state) { renderBlocks<Ascentor<float>> (state); }
void engineWithoutLanes (benchmark::State& state) { renderBlocks<Ascentor<float, FloatLanes::None>> (state); }
void plainRendering (benchmark::State& state) { renderBlocks<reference::Riser> (state); }

void processBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    const auto numChannels = static_cast<int> (state.range (0));
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    LiftoraAudioProcessor processor;
    processor.setBusesLayout ({ { layout }, { layout } });
    processor.engine.reseed (1);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::MidiBuffer midi;
    timeBlocks (state, numChannels, [&] (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); });
}

/** A song playing at 120 bpm in 4/4 from its start, moved on by each block as a host moves it. */
struct PlayingSong : juce::AudioPlayHead
{
    PlayingSong()
    {
        position.setIsPlaying (true);
        position.setBpm (bpm);
        position.setTimeSignature (TimeSignature { 4, 4 });
        moveTo (0);
    }

    juce::Optional<PositionInfo> getPosition() const override { return position; }

    void moveOn (int samples) { moveTo (sample + samples); }

private:
    void moveTo (juce::int64 newSample)
    {
        sample = newSample;
        const auto ppq = static_cast<double> (sample) / sampleRate * bpm / 60.0;
        position.setTimeInSamples (sample);
        position.setPpqPosition (ppq);
        position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        position.setBarCount (static_cast<juce::int64> (std::floor (ppq / 4.0)));
    }

    static constexpr double bpm = 120.0;
    PositionInfo position;
    juce::int64 sample = 0;
};

/** Liftora Sync's processor with every parameter at its default, its song playing. */
struct SyncInHost
{
    explicit SyncInHost (int numChannels)
    {
        const auto layout = juce::AudioChannelSet::canonicalChannelSet (numChannels);
        processor.setBusesLayout ({ { layout }, { layout } });
        processor.setPlayHead (&song);
        processor.riser.reseed (1);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        processor.processBlock (buffer, midi);
        song.moveOn (buffer.getNumSamples());
    }

    PlayingSong song;
    LiftoraSyncProcessor processor;
    juce::MidiBuffer midi;
};

void syncProcessBlock (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    SyncInHost sync (static_cast<int> (state.range (0)));
    timeBlocks (state, static_cast<int> (state.range (0)), [&] (juce::AudioBuffer<float>& buffer) { sync.process (buffer); });
}

/** One block of Liftora's processor and one of Sync's in each iteration, each timed on its own,
    so that machine drift touches both alike: `sync_over_liftora` is Sync's time over Liftora's. */
void syncOverLiftora (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI messageThread;
    const auto numChannels = static_cast<int> (state.range (0));
    const auto layout = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    LiftoraAudioProcessor liftora;
    liftora.setBusesLayout ({ { layout }, { layout } });
    liftora.engine.reseed (1);
    liftora.prepareToPlay (sampleRate, blockSize);
    SyncInHost sync (numChannels);
    auto syncBuffer = quietSine (numChannels); // each processor goes on from its own output

    juce::MidiBuffer midi;
    using Clock = std::chrono::steady_clock;
    Clock::duration liftoraTime {}, syncTime {};

    timeBlocks (state, numChannels, [&] (juce::AudioBuffer<float>& buffer)
    {
        const auto start = Clock::now();
        liftora.processBlock (buffer, midi);
        const auto middle = Clock::now();
        sync.process (syncBuffer);
        benchmark::DoNotOptimize (syncBuffer.getReadPointer (0));
        const auto end = Clock::now();
        liftoraTime += middle - start;
        syncTime += end - middle;
    });

    state.counters["sync_over_liftora"] = std::chrono::duration<double> (syncTime).count() / std::chrono::duration<double> (liftoraTime).count();
}
} // namespace

BENCHMARK (engine)->ArgName ("channels")->Arg (1)->Arg (2);
BENCHMARK (engineWithoutLanes)->ArgName ("channels")->Arg (1)->Arg (2);
BENCHMARK (plainRendering)->ArgName ("channels")->Arg (1)->Arg (2);
BENCHMARK (processBlock)->ArgName ("channels")->Arg (1)->Arg (2);
BENCHMARK (syncProcessBlock)->ArgName ("channels")->Arg (1)->Arg (2);
BENCHMARK (syncOverLiftora)->ArgName ("channels")->Arg (1)->Arg (2);

BENCHMARK_MAIN();
