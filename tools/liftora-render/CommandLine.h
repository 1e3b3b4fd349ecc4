// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RenderPlan.h"

#include <string>
#include <vector>

/** What the command line asks for: one render, a pack, the help or the version. */
struct CommandLine
{
    enum class Action
    {
        render,
        pack,
        help,
        version,
        listPresets
    };

    Action action = Action::render;
    RenderOptions options; // a render
    juce::File recipe; // a pack, into options.output
    bool quiet = false;
    const PluginKind* plugin = &liftoraKind(); // whose presets --list-presets lists
};

/** Reads the arguments (without the program's name). */
juce::Result parseCommandLine (const std::vector<std::string>& arguments, CommandLine& commandLine);

/** The help, each line within 80 columns. */
std::string helpText();
std::string versionText();
/** A plug-in's factory presets, a line each: name and what it is for. */
std::string presetListText (const PluginKind& plugin = liftoraKind());
