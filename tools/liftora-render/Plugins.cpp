// SPDX-License-Identifier: GPL-3.0-or-later
#include "Plugins.h"

#include "PluginProcessor.h"
#include "SyncProcessor.h"
#include "Text.h"

namespace
{
// Takes a row of either plug-in's table, as both offer the same members. id, unit and meaning are
// kept as pointers, so the table must outlive the view; the labels are collected into a list of
// their own.
template <typename Row>
RenderParameter viewOf (const Row& row)
{
    juce::StringArray labels;
    for (int i = 0; i < row.numChoices(); ++i)
        labels.add (row.choices[static_cast<size_t> (i)]);
    return { row.id, row.start, row.end, row.defaultValue, row.unit, labels, row.meaning };
}

// The cast is unchecked: the processor must come from create() of the same kind.
template <typename Processor>
juce::RangedAudioParameter* parameterOf (juce::AudioProcessor& processor, const juce::String& id)
{
    return static_cast<Processor&> (processor).apvts.getParameter (id);
}

template <typename Processor>
std::unique_ptr<juce::AudioProcessor> make()
{
    return std::make_unique<Processor>();
}

// The index kept here is used later to pick from the same table in applyPreset, so it must stay
// the table's position even if the list is shown in another order.
template <typename Table>
std::vector<PluginPreset> presetsOf (const Table& table)
{
    std::vector<PluginPreset> presets;
    for (size_t i = 0; i < table.size(); ++i)
        presets.push_back ({ table[i].name, table[i].description, static_cast<int> (i) });
    return presets;
}

// A processor is built just for the reading, so no running one is touched; the returned tree is
// reference-counted and outlives it.
template <typename Processor>
juce::ValueTree readStateOf (const void* data, int sizeInBytes)
{
    Processor processor;
    return processor.readState (data, sizeInBytes);
}

PluginKind liftoraRow()
{
    // Filled by position: the values must follow the order of PluginKind's fields, and the two
    // neighbouring bools would swap without a compile error. The empty braces are the parameters,
    // added below.
    PluginKind kind { "liftora", "Liftora", false, false, {}, presetsOf (presetTable), make<LiftoraAudioProcessor>, parameterOf<LiftoraAudioProcessor>, [] (juce::AudioProcessor& processor, int index)
        { static_cast<LiftoraAudioProcessor&> (processor).applyPreset (presetTable[static_cast<size_t> (index)]); },
        [] (juce::AudioProcessor& processor, juce::int64 seed)
        { static_cast<LiftoraAudioProcessor&> (processor).engine.reseed (seed); },
        readStateOf<LiftoraAudioProcessor> };
    for (const auto& row : parameterTable)
        kind.parameters.push_back (viewOf (row));
    return kind;
}

PluginKind syncRow()
{
    PluginKind kind { "sync", "Liftora Sync", true, true, {}, presetsOf (syncPresetTable), make<LiftoraSyncProcessor>, parameterOf<LiftoraSyncProcessor>, [] (juce::AudioProcessor& processor, int index)
        { static_cast<LiftoraSyncProcessor&> (processor).applyPreset (syncPresetTable[static_cast<size_t> (index)]); },
        [] (juce::AudioProcessor& processor, juce::int64 seed)
        { static_cast<LiftoraSyncProcessor&> (processor).riser.reseed (seed); },
        readStateOf<LiftoraSyncProcessor> };
    for (const auto* row : syncSharedRows)
        kind.parameters.push_back (viewOf (*row));
    for (const auto& row : syncParameterTable)
        kind.parameters.push_back (viewOf (row));
    return kind;
}
} // namespace

bool RenderParameter::labelsAreNumbers() const
{
    if (choices.isEmpty())
        return false;
    // One label that is not a number is enough to let the choice be given by index again.
    for (const auto& label : choices)
        if (! parseNumber (label))
            return false;
    return true;
}

const RenderParameter* PluginKind::findParameter (const juce::String& id) const
{
    for (const auto& parameter : parameters)
        if (id == parameter.id)
            return &parameter;
    return nullptr;
}

const PluginPreset* PluginKind::findPreset (const juce::String& nameOrSlug) const
{
    // Name and slug are tried together for each preset, so the earliest match in the bank wins.
    for (const auto& preset : presets)
        if (nameOrSlug.equalsIgnoreCase (preset.name) || nameOrSlug.equalsIgnoreCase (presetSlug (preset.name)))
            return &preset;
    return nullptr;
}

juce::String PluginKind::parameterNames() const
{
    juce::StringArray names;
    for (const auto& parameter : parameters)
        names.add (parameter.id);
    return names.joinIntoString (" ");
}

const std::vector<PluginKind>& pluginKinds()
{
    // Built once, on the first call, and never changed, so pointers to its rows stay valid and may
    // be compared to tell kinds apart.
    static const std::vector<PluginKind> kinds { liftoraRow(), syncRow() };
    return kinds;
}

const PluginKind& liftoraKind()
{
    // Depends on liftoraRow() standing first in the list above.
    return pluginKinds().front();
}

const PluginKind* findPluginKind (const juce::String& option)
{
    for (const auto& kind : pluginKinds())
        if (option == kind.option)
            return &kind;
    return nullptr;
}
