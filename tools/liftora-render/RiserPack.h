// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Recipe.h"
#include "Renderer.h"

/** Every file of a pack, planned and checked before the first sample is rendered. */
struct PackPlan
{
    struct File
    {
        size_t riser = 0; // in recipe.risers
        double bpm = 0.0;
        RenderPlan plan;
    };

    Recipe recipe;
    juce::File folder;
    std::vector<File> files;
    // The deepest folder of its path that exists, held since it was checked, and the names of the
    // folders to create in it, outermost first (none when the folder exists).
    std::shared_ptr<sys::Folder> existing;
    std::vector<std::string> missing;
};

/** Plans every riser at every tempo into folder, which is created with the folders above it where
    they are missing; the recipe file is an input that no output may replace. */
juce::Result planPack (const Recipe& recipe, const juce::File& folder, const juce::File& recipeFile, PackPlan& pack);

struct PackSummary
{
    int numFiles = 0;
    double audioSeconds = 0.0;
    double realTimeFactor = 0.0; // audio seconds per second of the whole pack, files and pictures included
    juce::File manifest;
    juce::File contactSheet;
    juce::StringArray warnings;
};

/** Renders every file of the pack, then writes pack.json and contact-sheet.png; all of them
    appear in the folder together, or none does and the folder is as it was. */
juce::Result renderPack (const PackPlan& pack, PackSummary& summary, const Progress& progress = {});
