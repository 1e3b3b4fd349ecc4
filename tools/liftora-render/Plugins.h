// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** One parameter as the renderer's command line, recipes and help see it, read from the
    plug-in's own table. */
struct RenderParameter
{
    const char* id;
    float start, end, defaultValue;
    const char* unit;
    juce::StringArray choices; // a choice's labels for 0, 1, 2...; empty for a number
    const char* meaning;

    /** A choice whose labels are numbers (bars) is given by its label only, never its index. */
    bool labelsAreNumbers() const;
};

/** A factory preset, by its place in the plug-in's bank. */
struct PluginPreset
{
    const char* name;
    const char* description;
    int index;
};

/** Everything the renderer needs to know of the processor it drives: one row per plug-in. */
struct PluginKind
{
    const char* option; // --plugin's value
    const char* name; // as people name it
    bool followsSong; // its processor reads the playhead: a render gives it a song
    bool choicesIgnoreCase; // a choice's label may be typed in any case
    std::vector<RenderParameter> parameters; // in host order
    std::vector<PluginPreset> presets;
    std::unique_ptr<juce::AudioProcessor> (*create)();
    juce::RangedAudioParameter* (*parameterIn) (juce::AudioProcessor&, const juce::String& id);
    void (*applyPreset) (juce::AudioProcessor&, int index);
    void (*reseed) (juce::AudioProcessor&, juce::int64 seed);
    /** The parameter tree the processor would restore from a saved state, or an invalid tree. */
    juce::ValueTree (*readState) (const void* data, int sizeInBytes);

    const RenderParameter* findParameter (const juce::String& id) const;
    /** By name or slug, any case; nullptr when there is none. */
    const PluginPreset* findPreset (const juce::String& nameOrSlug) const;
    juce::String parameterNames() const; // "noise tone mix ..."
};

/** Liftora first: what a render drives unless told otherwise. */
const std::vector<PluginKind>& pluginKinds();
const PluginKind& liftoraKind();
const PluginKind* findPluginKind (const juce::String& option);
