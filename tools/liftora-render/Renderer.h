// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Outputs.h"
#include "RenderPlan.h"

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace juce
{
class AudioProcessor;
}

/** What a render wrote, measured in the written file itself (true peak only for a true-peak target). */
struct RenderSummary
{
    juce::int64 numSamples = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    int bitDepth = 0;
    double peakDb = -100.0;
    std::optional<double> truePeakDb;
    double rmsDb = -100.0;
    std::optional<double> loudnessLufs; // none for a render too short or quiet to measure
    double gainDb = 0.0; // applied to reach a level target
    juce::String levelNote; // what a level target measured and did
    juce::int64 clippedSamples = 0; // above full scale, cut by a 16 or 24-bit file
    double clippedPeakDb = 0.0; // the loudest of them, before the cut
    juce::String take; // "seed 1, block 512"
    double realTimeFactor = 0.0;
    juce::Image thumbnail;

    juce::String describe (const juce::File& output) const;
    /** A warning for stderr when samples were clipped; empty otherwise. */
    juce::String clippingWarning (const juce::File& output) const;
};

/** Called before each block of the written pass is processed, with its first sample, after the
    automation was applied: the plan's plug-in's processor. */
using BlockObserver = std::function<void (juce::int64 firstSample, const juce::AudioProcessor&)>;
using Progress = std::function<void (double fraction)>;

/** Drives the plan's plug-in's processor over the plan as a host would and stages its outputs: the
    audio file, and the state and spectrogram when asked for. Nothing reaches a destination until
    the caller commits outputs. Memory stays bounded whatever the length: the audio streams from
    input to file; a level target renders twice, once to measure and once to write. */
juce::Result render (const RenderPlan& plan, StagedOutputs& outputs, RenderSummary& summary, const Progress& progress = {}, const BlockObserver& observeBlock = {});

/** Renders one planned file and commits its outputs: what the command line does. */
juce::Result renderFile (const RenderPlan& plan, RenderSummary& summary, const Progress& progress = {}, const BlockObserver& observeBlock = {});
