// SPDX-License-Identifier: GPL-3.0-or-later
// A riser pack as a producer would order one: 16 risers of 8 bars at 128 BPM, 48 kHz stereo, each
// with its own settings, curves and loudness target, written as files with a manifest and a
// contact sheet. Reports the real-time factor of the whole pack: seconds of audio per second.

#include "RiserPack.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

namespace
{
juce::String sixteenRisers()
{
    const char* const tones[] = { "W", "P", "B" };
    juce::StringArray risers;
    for (int i = 0; i < 16; ++i)
    {
        const auto low = 100 + 25 * i;
        risers.add ("{ \"name\": \"riser-" + juce::String (i + 1) + "\", \"bars\": 8, \"tempos\": [128], \"seed\": " + juce::String (i + 1)
                    + ", \"settings\": { \"tone\": \"" + tones[i % 3] + "\", \"width\": " + juce::String (0.5 + 0.2 * i) + ", \"peak\": " + juce::String (i) + " }"
                    + ", \"curves\": { \"freq\": \"0:" + juce::String (low) + ",6b:4000:exp,8b:14000:exp\", \"mix\": \"0:20,1:100\", \"noise\": \"0b:-36,2b:-6\" }"
                    + ", \"loudness\": -16, \"format\": \"" + (i % 4 == 3 ? "flac" : "wav") + "\" }");
    }
    return "{ \"sampleRate\": 48000, \"channels\": 2, \"risers\": [ " + risers.joinIntoString (", ") + " ] }";
}

void sixteenRiserPack (benchmark::State& state)
{
    juce::TemporaryFile folder;
    Recipe recipe;
    PackPlan pack;
    auto planned = parseRecipe (sixteenRisers().toStdString(), recipe);
    if (planned.wasOk())
        planned = planPack (recipe, folder.getFile(), {}, pack);
    if (planned.failed())
    {
        state.SkipWithError (planned.getErrorMessage().toRawUTF8());
        return;
    }

    double audioSeconds = 0.0, wallSeconds = 0.0;

    for (auto _ : state)
    {
        PackSummary summary;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = renderPack (pack, summary);
        wallSeconds += (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        if (result.failed())
        {
            state.SkipWithError (result.getErrorMessage().toRawUTF8());
            break;
        }
        audioSeconds += summary.audioSeconds;
        folder.getFile().deleteRecursively();
    }

    state.counters["real_time_factor"] = wallSeconds > 0.0 ? audioSeconds / wallSeconds : 0.0;
    state.counters["audio_seconds"] = audioSeconds / static_cast<double> (state.iterations());
}
} // namespace

BENCHMARK (sixteenRiserPack)->Unit (benchmark::kSecond)->Iterations (3);

int main (int argc, char** argv)
{
    // The contact sheet draws text, which needs JUCE's message manager and fonts.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
