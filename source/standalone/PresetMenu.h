// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <optional>

/** The standalone window's Options menu: JUCE's own items and a Presets submenu with "Untitled"
    (every parameter at its default) and the factory bank, named as hosts list them. */
namespace PresetMenu
{
inline constexpr Preset untitled = []
{
    Preset preset { "Untitled", "Every parameter at its default", {} };
    for (std::size_t i = 0; i < numParameters; ++i)
        preset.values[i] = parameterTable[i].defaultValue;
    return preset;
}();

inline constexpr std::size_t numEntries = presetTable.size() + 1;

/** The submenu's entries in their order: "Untitled", then the bank. */
inline const Preset& entry (std::size_t index)
{
    return index == 0 ? untitled : presetTable[index - 1];
}

/** The entry of that name, if there is one. */
inline std::optional<std::size_t> findEntry (const juce::String& name)
{
    for (std::size_t i = 0; i < numEntries; ++i)
        if (name == entry (i).name)
            return i;
    return std::nullopt;
}

// The items JUCE's window handles itself (StandaloneFilterWindow::handleMenuResult), then ours.
enum Item
{
    audioSettings = 1,
    saveState,
    loadState,
    resetToDefaults,
    firstPreset = 100
};

/** The whole menu, with `ticked` (the entry last chosen) ticked. */
inline juce::PopupMenu optionsMenu (std::optional<std::size_t> ticked)
{
    juce::PopupMenu presets;
    for (std::size_t i = 0; i < numEntries; ++i)
        presets.addItem (firstPreset + static_cast<int> (i), entry (i).name, true, ticked == i);

    juce::PopupMenu menu;
    menu.addSubMenu ("Presets", presets);
    menu.addSeparator();
    menu.addItem (audioSettings, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveState, TRANS ("Save current state..."));
    menu.addItem (loadState, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetToDefaults, TRANS ("Reset to default state"));
    return menu;
}

/** The entry a chosen item stands for, if it is one of the presets. */
inline std::optional<std::size_t> entryOf (int item)
{
    if (item < firstPreset || item >= firstPreset + static_cast<int> (numEntries))
        return std::nullopt;
    return static_cast<std::size_t> (item - firstPreset);
}

/** The menu as the window shows it, with the entry last chosen, which the settings keep from one
    run to the next along with the values it set. */
class Chooser
{
public:
    explicit Chooser (juce::PropertySet& settingsToUse)
        : settings (settingsToUse),
          chosen (findEntry (settings.getValue (chosenKey)))
    {
    }

    juce::PopupMenu menu() const { return optionsMenu (chosen); }

    /** A preset's item sets every parameter of the processor to the entry's value, as a host's
        control would, so that the editor and the audio follow; true then. For JUCE's own items
        (and none, the menu dismissed), false: the window acts on them. */
    bool choose (int item, LiftoraAudioProcessor& processor)
    {
        if (const auto entryChosen = entryOf (item))
        {
            processor.applyPreset (entry (*entryChosen));
            remember (entryChosen);
            return true;
        }

        // The defaults JUCE's reset gives are Untitled's values; a loaded state is no preset.
        if (item == resetToDefaults)
            remember (0);
        else if (item == loadState)
            remember (std::nullopt);

        return false;
    }

    static constexpr const char* chosenKey = "factoryPreset";

private:
    void remember (std::optional<std::size_t> entryChosen)
    {
        chosen = entryChosen;
        if (chosen)
            settings.setValue (chosenKey, entry (*chosen).name);
        else
            settings.removeValue (chosenKey);
    }

    juce::PropertySet& settings;
    std::optional<std::size_t> chosen;
};
} // namespace PresetMenu
