#pragma once

#include "RenderJob.h"

/** One riser of a pack: rendered once at each of its tempos. */
struct PackRiser
{
    juce::String name;
    double bars = 0.0;
    std::vector<double> tempos;
    int beatsPerBar = 4;
    juce::int64 seed = 1;
    std::vector<Automation> automation;
    juce::var settings; // as the recipe gave them, for the manifest
    juce::var curves;
    std::optional<double> peakTargetDb;
    std::optional<double> loudnessTargetLufs;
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

/** Reads a recipe from JSON; a failure names the riser and the field at fault. */
juce::Result parseRecipe (const juce::String& json, Recipe& recipe);
juce::Result readRecipe (const juce::File& file, Recipe& recipe);

struct PackSummary
{
    int numFiles = 0;
    double audioSeconds = 0.0;
    double realTimeFactor = 0.0; // audio seconds per second of the whole pack, files and pictures included
    juce::File manifest;
    juce::File contactSheet;
};

/** Renders every riser at every tempo into folder, then writes pack.json and contact-sheet.png.
    Stops at the first riser that fails and removes the files this pack had written. */
juce::Result renderPack (const Recipe& recipe, const juce::File& folder, PackSummary& summary, const std::function<void (double)>& progress = {});
