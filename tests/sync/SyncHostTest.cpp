// SPDX-License-Identifier: GPL-3.0-or-later
// Loads Liftora Sync's built VST3 and LV2 bundles through JUCE's hosting classes, as a host does,
// with a play head of the host's: the plug-in is a separate binary, so the song position reaches
// it only as each format carries it (VST3's process context, LV2's time:Position on the event
// input, which the bundle's description must declare for a host to send it).
// LIFTORA_SYNC_VST3_BUNDLE, LIFTORA_SYNC_LV2_BUNDLE and LIFTORA_SYNC_VST3_PRESETS in the
// environment name other bundles and preset files to load instead, such as installed ones. The
// Windows build has the VST3 only.

#include "../support/BundleHost.h"
#include "SyncPresets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace
{
using BundleHost::builtOrGiven;
using BundleHost::ownParameters;
using BundleHost::parameterWithName;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Format
{
    const char* name;
    std::unique_ptr<juce::AudioPluginFormat> (*create)();
    juce::String (*identifier)();
};

std::unique_ptr<juce::AudioPluginFormat> vst3Format()
{
    return std::make_unique<juce::VST3PluginFormat>();
}

juce::String vst3Bundle()
{
    return builtOrGiven ("LIFTORA_SYNC_VST3_BUNDLE", LIFTORA_SYNC_VST3_BUNDLE);
}

/** The folder of the factory bank's .vstpreset files; empty when none is known. */
juce::String vst3Presets()
{
#ifdef LIFTORA_SYNC_VST3_PRESETS
    return builtOrGiven ("LIFTORA_SYNC_VST3_PRESETS", LIFTORA_SYNC_VST3_PRESETS);
#else
    return builtOrGiven ("LIFTORA_SYNC_VST3_PRESETS", "");
#endif
}

#if JUCE_PLUGINHOST_LV2
std::unique_ptr<juce::AudioPluginFormat> lv2Format()
{
    return BundleHost::lv2FormatFor (juce::File (builtOrGiven ("LIFTORA_SYNC_LV2_BUNDLE", LIFTORA_SYNC_LV2_BUNDLE)).getParentDirectory(), "liftora-sync-host-test-home");
}

juce::String lv2Uri()
{
    return LIFTORA_SYNC_LV2_URI;
}
#endif

// clang-format off
const Format formats[] {
    { "VST3", vst3Format, vst3Bundle },
#if JUCE_PLUGINHOST_LV2 // not on Windows
    { "LV2", lv2Format, lv2Uri },
#endif
};
// clang-format on

void PrintTo (const Format& format, std::ostream* os)
{
    *os << format.name;
}

struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

/** A 4/4 song at 120 bpm, playing from quarter note `ppq`. */
juce::AudioPlayHead::PositionInfo playingAt (double ppq)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setBpm (120.0);
    info.setPpqPosition (ppq);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
    info.setBarCount (static_cast<juce::int64> (std::floor (ppq / 4.0)));
    info.setTimeInSamples (static_cast<juce::int64> (ppq * 0.5 * sampleRate));
    info.setTimeInSeconds (ppq * 0.5);
    return info;
}

class SyncHost : public ::testing::TestWithParam<Format>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        return BundleHost::load (*GetParam().create(), GetParam().identifier(), sampleRate, blockSize);
    }

    /** Zero crossings per second of the output over `blocks` blocks of silence in: with the mix at
        the noise alone, the band-pass's centre frequency shows in them. */
    static double crossingsPerSecond (juce::AudioPluginInstance& instance, int blocks, bool& finite)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        long crossings = 0;
        auto previous = 0.0f;
        finite = true;

        for (int block = 0; block < blocks; ++block)
        {
            buffer.clear();
            instance.processBlock (buffer, midi);
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = buffer.getSample (0, i);
                finite = finite && std::isfinite (sample);
                crossings += (sample >= 0.0f) != (previous >= 0.0f) ? 1 : 0;
                previous = sample;
            }
        }
        return static_cast<double> (crossings) / (blocks * blockSize / sampleRate);
    }
};

TEST_P (SyncHost, IdentityAndParameters)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Liftora Sync");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    std::set<juce::String> names;
    for (auto* parameter : ownParameters (*instance))
        names.insert (parameter->getName (64));
    const std::set<juce::String> expected { "Noise", "Tone", "Mix", "Width", "Peak", "Input", "Output", "Length", "Start", "Mode", "From", "To", "Curve", "Swell" };
    EXPECT_EQ (names, expected);
}

TEST_P (SyncHost, TheHostsSongPositionSetsTheFrequency)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    HostPlayHead head;
    instance->setPlayHead (&head);
    instance->prepareToPlay (sampleRate, blockSize);

    // Brown noise alone through the narrowest band, whose skirts fall fast enough for the centre to
    // show in the zero crossings: 8 bars from 200 Hz to 8000 Hz by default.
    for (const auto* name : { "Mix", "Width", "Tone" })
        if (auto* parameter = parameterWithName (*instance, name))
            parameter->setValueNotifyingHost (1.0f);

    // The parameters reach an LV2 plug-in with the audio: a block first, then the song.
    bool finite = true;
    head.position = playingAt (0.0);
    crossingsPerSecond (*instance, 4, finite);

    // Stopped at each place, so that the rise holds its frequency while it is measured.
    struct Place
    {
        double ppq, frequency;
    };
    const Place places[] { { 0.0, 200.0 }, { 16.0, 1264.9 }, { 28.0, 5059.6 } };

    for (const auto& place : places)
    {
        SCOPED_TRACE (place.ppq);
        auto position = playingAt (place.ppq);
        position.setIsPlaying (false);
        head.position = position;
        crossingsPerSecond (*instance, 4, finite); // the filter settles
        const auto rate = crossingsPerSecond (*instance, 40, finite);

        // A band-pass's noise crosses zero about twice per period of its centre.
        EXPECT_GT (rate, 2.0 * place.frequency / 1.5);
        EXPECT_LT (rate, 2.0 * place.frequency * 1.5);
    }
    EXPECT_TRUE (finite);
    instance->releaseResources();
}

TEST_P (SyncHost, StateRestoresIntoAnotherInstance)
{
    const auto source = load();
    const auto target = load();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);
    source->prepareToPlay (sampleRate, blockSize);
    target->prepareToPlay (sampleRate, blockSize);

    // Values on the parameters' steps, so that snapping cannot move them.
    bool finite = true;
    BundleHost::expectStateCarriesOver (*source, *target, { { "Mix", 0.25f }, { "Mode", 1.0f }, { "Curve", 0.0f }, { "Swell", 0.5f } }, [&finite] (juce::AudioPluginInstance& instance)
        { crossingsPerSecond (instance, 2, finite); });
    EXPECT_TRUE (finite);
}

// Every factory preset, from the files hosts read (the LV2 bundle's presets, the .vstpreset files),
// sets the plug-in to the table's values.
TEST_P (SyncHost, FactoryPresetsSetTheTablesValues)
{
    const auto isVst3 = juce::String (GetParam().name) == "VST3";
    // Without the files there is nothing to choose: a failure, not a test left out.
    ASSERT_TRUE (! isVst3 || vst3Presets().isNotEmpty()) << "no .vstpreset files given (LIFTORA_SYNC_VST3_PRESETS)";

    // Every row in host order: the shared ones, then Sync's own.
    struct Row
    {
        const char *id, *name;
        juce::NormalisableRange<float> range;
    };
    std::vector<Row> rows;
    for (const auto* row : syncSharedRows)
        rows.push_back ({ row->id, row->name, { row->start, row->end, row->interval, row->skew } });
    for (const auto& row : syncParameterTable)
        rows.push_back ({ row.id, row.name, { row.start, row.end, row.interval, row.skew } });

    for (const auto& preset : syncPresetTable)
    {
        SCOPED_TRACE (preset.name);
        const auto instance = load();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (sampleRate, blockSize);

        ASSERT_NO_FATAL_FAILURE (BundleHost::applyFactoryPreset (*instance, isVst3, juce::File (vst3Presets()), preset.name));
        // LV2 hands the values over with the audio.
        bool finite = true;
        crossingsPerSecond (*instance, 2, finite);
        EXPECT_TRUE (finite);

        const auto values = syncPresetValues (preset);
        const auto held = isVst3 ? std::map<juce::String, float> {} : BundleHost::lv2PluginsOwnValues (*instance);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            if (isVst3)
            {
                // A VST3 host asks the plug-in's own controller, in its skewed 0..1.
                if (auto* parameter = parameterWithName (*instance, row.name))
                {
                    EXPECT_NEAR (parameter->getValue(), row.range.convertTo0to1 (values[i]), 1.0e-5f) << row.id;
                }
            }
            else
            {
                const auto found = held.find (row.id);
                ASSERT_NE (found, held.end()) << row.id;
                EXPECT_NEAR (found->second, values[i], 1.0e-5f * (row.range.end - row.range.start)) << row.id;
            }
        }
        instance->releaseResources();
    }
}

INSTANTIATE_TEST_SUITE_P (Bundles, SyncHost, ::testing::ValuesIn (formats), [] (const auto& testInfo)
    { return std::string (testInfo.param.name); });
} // namespace
