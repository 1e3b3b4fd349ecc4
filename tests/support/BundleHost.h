// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// What the tests that load a built bundle through JUCE's hosting classes do alike, as a host does.
namespace BundleHost
{
/** The one plug-in `format` finds for `identifier` (a bundle's path or an LV2 URI), prepared for
    `sampleRate` and `blockSize`; a failure and nothing when there is not exactly one. */
inline std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const juce::String& identifier, double sampleRate, int blockSize)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);

    if (types.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in for " << identifier << ", found " << types.size();
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** What the host shows and automates: the wrapper's own bypass switch is not one of ours. */
inline juce::Array<juce::AudioPluginInstance::HostedParameter*> ownParameters (juce::AudioPluginInstance& instance)
{
    juce::Array<juce::AudioPluginInstance::HostedParameter*> parameters;
    for (auto* parameter : instance.getParameters())
        if (parameter != instance.getBypassParameter())
            parameters.add (dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parameter));
    return parameters;
}

inline juce::AudioPluginInstance::HostedParameter* parameterWithName (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : ownParameters (instance))
        if (parameter->getName (64) == name)
            return parameter;

    ADD_FAILURE() << "no parameter " << name;
    return nullptr;
}

#if JUCE_PLUGINHOST_LV2
/** JUCE's LV2 host for the bundles in `folder`. It always scans the user's plug-in folders as
    well, where an installed copy with the same URI could shadow the bundle under test: it gets a
    home without plug-ins, `home` in the temporary folder. */
inline std::unique_ptr<juce::AudioPluginFormat> lv2FormatFor (const juce::File& folder, const char* home)
{
    const auto emptyHome = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (home);
    emptyHome.createDirectory();
    setenv ("HOME", emptyHome.getFullPathName().toRawUTF8(), 1);

    auto format = std::make_unique<juce::LV2PluginFormat>();
    format->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
    return format;
}
#endif
} // namespace BundleHost
