// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RenderPlan.h"

#include <nlohmann/json.hpp>

/** One riser of a pack: rendered once at each of its tempos. */
struct PackRiser
{
    juce::String name;
    double bars = 0.0;
    std::vector<double> tempos;
    int beatsPerBar = 4;
    juce::int64 seed = 1;
    const PluginKind* plugin = &liftoraKind(); // the plug-in it renders
    const PluginPreset* preset = nullptr; // of its bank: the values to start from; settings and curves change them
    std::vector<Automation> automation;
    nlohmann::json settings = nlohmann::json::object(); // as the recipe gave them, for the manifest
    nlohmann::json curves = nlohmann::json::object();
    std::optional<LevelTarget> target;
    FileFormat format = FileFormat::wav;
    int bitDepth = 24;

    juce::String fileNameAt (double bpm) const;
};

/** A recipe: risers sharing one sample rate and channel count. */
struct Recipe
{
    double sampleRate = 48000.0;
    int numChannels = 2;
    std::vector<PackRiser> risers;
};

/** Reads a recipe from strict JSON (no duplicate keys, nothing after the document, bounded depth
    and size) and checks every field of every riser; a failure names the riser and the field. */
juce::Result parseRecipe (const std::string& json, Recipe& recipe);
juce::Result readRecipe (const juce::File& file, Recipe& recipe);

/** Strict JSON: the document, or a one-line message with its line and column. */
juce::Result parseStrictJson (const std::string& text, nlohmann::json& document);

/** A riser's name makes file names: any letters, no path or shell-hostile characters. */
juce::Result checkRiserName (const juce::String& name);
/** Refuses every control character (C0, DEL, C1, line and paragraph separators) and every
    character a file name cannot hold, naming the first by its position (from 1). */
juce::Result checkNameCharacters (const std::string& utf8);
