// SPDX-License-Identifier: GPL-3.0-or-later
// Runs one built plug-in bundle through JUCE's hosting classes for a number of stereo 1024-sample
// blocks at 48 kHz, and nothing else: a program to run under callgrind, whose inclusive counts
// then split a block's cost into the host's side, the format's client and the processor.
//   LiftoraFormatCallCost LV2|VST3 [BLOCKS]
// Every 64th block a parameter moves, as a host's automation does, so that the clients' paths
// for parameter changes are counted too.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 1024;

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& formatName)
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::String identifier;

    if (formatName == "VST3")
    {
        format = std::make_unique<juce::VST3PluginFormat>();
        identifier = LIFTORA_VST3_BUNDLE;
    }
    else if (formatName == "LV2")
    {
        // JUCE's LV2 host scans the user's folders too, where an installed copy could shadow the build.
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("liftora-call-cost-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        format = std::make_unique<juce::LV2PluginFormat>();
        format->searchPathsForPlugins (juce::FileSearchPath (juce::File (LIFTORA_LV2_BUNDLE).getParentDirectory().getFullPathName()), false, false);
        identifier = LIFTORA_LV2_URI;
    }
    else
        return {};

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, identifier);

    if (types.size() != 1)
        return {};

    juce::String error;
    auto instance = format->createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        std::fprintf (stderr, "%s\n", error.toRawUTF8());

    return instance;
}

/** The hosted parameter of a table ID as the format names it: VST3 by the ID's hash with the top
    bit cleared, JUCE's LV2 host by a URI that ends in the ID. */
juce::AudioProcessorParameter* hostedParameter (juce::AudioPluginInstance& instance, const juce::String& formatName, const juce::String& id)
{
    const auto vst3ID = juce::String (static_cast<juce::uint32> (id.hashCode()) & 0x7fffffffu);

    for (auto* parameter : instance.getParameters())
        if (auto* hosted = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parameter))
            if (formatName == "VST3" ? hosted->getParameterID() == vst3ID : hosted->getParameterID().endsWith (":" + id))
                return parameter;

    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s LV2|VST3 [BLOCKS]\n", argv[0]);
        return 2;
    }

    const auto blocks = argc > 2 ? std::atoi (argv[2]) : 2000;
    auto instance = load (argv[1]);

    if (instance == nullptr)
    {
        std::fprintf (stderr, "cannot load the %s bundle\n", argv[1]);
        return 1;
    }

    instance->enableAllBuses();
    instance->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    auto* freq = hostedParameter (*instance, argv[1], "freq");

    if (freq == nullptr)
    {
        std::fprintf (stderr, "the %s bundle has no freq parameter\n", argv[1]);
        return 1;
    }

    for (int block = 0; block < blocks; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.03f * static_cast<float> (i + 11 * ch)));

        if (block % 64 == 63)
            freq->setValueNotifyingHost (static_cast<float> ((block / 64) % 10) / 10.0f);

        instance->processBlock (buffer, midi);
    }

    std::printf ("%d blocks, last sample %g\n", blocks, static_cast<double> (buffer.getSample (0, blockSize - 1)));
    instance->releaseResources();
    return 0;
}
