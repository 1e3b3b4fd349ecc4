// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one block of the riser, per channel-sample (48 kHz, 512-sample blocks, default parameter
// values), mono and stereo: the engine with its lanes, the same engine kept to one colour and one
// channel at a time, the plain rendering both must match bit for bit, and the processor's whole
// block (input gain, engine, output gain) as a host has it run.

#include "dsp/Ascentor.h"
#include "PluginProcessor.h"
#include "ReferenceRiser.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

/** Times `render (buffer)` on a block of a quiet sine in every channel. */
template <typename Render>
void timeBlocks (benchmark::State& state, int numChannels, Render&& render)
{
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.01f * static_cast<float> (i)));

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
} // namespace

BENCHMARK (engine)->ArgName ("channels")->Arg (1)->Arg (2);
BENCHMARK (engineWithoutLanes)->ArgName ("channels")->Arg (1)->Arg (2);
BENCHMARK (plainRendering)->ArgName ("channels")->Arg (1)->Arg (2);
BENCHMARK (processBlock)->ArgName ("channels")->Arg (1)->Arg (2);

BENCHMARK_MAIN();
