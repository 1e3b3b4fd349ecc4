#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/** One parameter held at a value, or moved from one value to another over the whole render. */
struct Automation
{
    enum class Shape
    {
        constant,
        linear,
        exponential
    };

    juce::String parameterID;
    float start = 0.0f;
    float end = 0.0f;
    Shape shape = Shape::constant;

    /** The value at a position between 0 (first sample) and 1 (end of the render). */
    float valueAt (double position) const;
};

/** Everything a render needs, as read from the command line. */
struct RenderOptions
{
    juce::File input; // no file: render silence
    double silenceSeconds = 0.0;
    int numChannels = 2;
    double sampleRate = 48000.0;
    bool sampleRateGiven = false;
    int blockSize = 512;
    int bitDepth = 24; // 16, 24, or 32 for 32-bit float
    std::vector<Automation> automation;
    juce::File stateToLoad;
    juce::File stateToSave;
    std::optional<juce::int64> seed;
    juce::File output;
    juce::File spectrogram;
    bool showProgress = true;
};

/** Reads the arguments (without the program name) into options; a failure carries the message. */
juce::Result parseArguments (const juce::StringArray& arguments, RenderOptions& options);

juce::String usageText();

struct RenderSummary
{
    juce::int64 numSamples = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    float peakDb = -100.0f;
    float rmsDb = -100.0f;
    double realTimeFactor = 0.0;

    juce::String describe (const juce::File& output) const;
};

/** Drives the plug-in's processor as a host would and writes the result.

    Nothing is left at the output paths unless the whole render succeeds: files are written
    next to their destination and renamed into place at the end.
*/
juce::Result render (const RenderOptions& options, RenderSummary& summary, const std::function<void (double)>& progress = {});
