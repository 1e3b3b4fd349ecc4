// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Lv2Turtle.h"

/** What the description needs of the processor and its editor, which only they know. */
struct Lv2PluginFacts
{
    juce::StringArray programNames;
    bool editorIsResizable = false;
};

/** The text of each of the bundle's description files. */
struct Lv2BundleText
{
    juce::String manifest, dsp, ui, presets;
};

/** The bundle's description: the plug-in, its ports (JUCE's client's, then one control port per
    parameter of the table), its UI, its program and the factory presets. binaryName is the
    plug-in's file name. */
Lv2BundleText describeLv2Bundle (const Lv2Identity& identity, const Lv2PluginFacts& facts, const juce::String& binaryName);
