// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <utility>

// What the tests that load a built bundle through JUCE's hosting classes do alike, as a host does.
namespace BundleHost
{
/** A bundle or folder under test: the built one, `built`, unless the environment variable
    `variable` names another, such as an installed one. */
inline juce::String builtOrGiven (const char* variable, const juce::String& built)
{
    const auto* given = std::getenv (variable);
    return given != nullptr && *given != 0 ? juce::String (given) : built;
}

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

/** Sets each of `changes` (a parameter's name and normalised value) on `source`, hands its saved
    state to `target` and expects every parameter of `target` to hold `source`'s value, the
    changes included. `run (instance)` processes audio on an instance after each step, as a host
    does: LV2 carries parameter changes with the audio in both directions. */
template <typename Run>
void expectStateCarriesOver (juce::AudioPluginInstance& source, juce::AudioPluginInstance& target, std::initializer_list<std::pair<const char*, float>> changes, Run&& run)
{
    for (const auto& [name, value] : changes)
        if (auto* parameter = parameterWithName (source, name))
            parameter->setValueNotifyingHost (value);

    run (source);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    target.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    run (target);

    const auto sourceParameters = ownParameters (source);
    const auto targetParameters = ownParameters (target);
    ASSERT_EQ (sourceParameters.size(), targetParameters.size());

    for (int i = 0; i < sourceParameters.size(); ++i)
        EXPECT_NEAR (targetParameters[i]->getValue(), sourceParameters[i]->getValue(), 1.0e-6f)
            << sourceParameters[i]->getName (64);

    for (const auto& [name, value] : changes)
    {
        if (auto* parameter = parameterWithName (target, name))
        {
            EXPECT_NEAR (parameter->getValue(), value, 1.0e-6f) << name;
        }
    }
}

/** The values a JUCE plug-in itself holds, by parameter ID, from the state an LV2 host saves: it
    holds the host's copy of the parameters beside the plug-in's block (JUCE's client keeps it in
    base64 under its StateString key), and only the block says what the plug-in took. */
inline std::map<juce::String, float> lv2PluginsOwnValues (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    const auto text = hostState.toString();
    const auto afterKey = text.fromFirstOccurrenceOf ("StateString>", false, false);
    const auto base64 = afterKey.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);

    juce::MemoryBlock block;
    std::map<juce::String, float> values;
    if (base64.isEmpty() || ! block.fromBase64Encoding (base64))
    {
        ADD_FAILURE() << "no plug-in state in the host's state:\n"
                      << text;
        return values;
    }

    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())))
        for (const auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = static_cast<float> (param->getDoubleAttribute ("value"));
    return values;
}

/** Chooses the factory preset `name` as a host's preset menu does: a VST3 host hands the plug-in
    its file, `vst3Presets`/NAME.vstpreset; JUCE's LV2 host shows the bundle's presets as programs. */
inline void applyFactoryPreset (juce::AudioPluginInstance& instance, bool isVst3, const juce::File& vst3Presets, const juce::String& name)
{
    if (isVst3)
    {
        juce::MemoryBlock file;
        ASSERT_TRUE (vst3Presets.getChildFile (name + ".vstpreset").loadFileAsData (file)) << name;
        struct PresetLoader : juce::ExtensionsVisitor
        {
            explicit PresetLoader (const juce::MemoryBlock& data)
                : bytes (data)
            {
            }
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (bytes); }
            const juce::MemoryBlock& bytes;
            bool loaded = false;
        } loader (file);
        instance.getExtensions (loader);
        ASSERT_TRUE (loader.loaded) << name;
    }
    else
    {
        int program = -1;
        for (int i = 0; i < instance.getNumPrograms(); ++i)
            if (instance.getProgramName (i) == name)
                program = i;
        ASSERT_GE (program, 0) << name;
        instance.setCurrentProgram (program);
    }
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
