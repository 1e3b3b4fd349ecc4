#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

class LiftoraAudioProcessor;

/** One point of a parameter's automation. */
struct Breakpoint
{
    double position = 0.0; // a fraction of the render (0..1), or bars from the start when inBars
    bool inBars = false;
    float value = 0.0f;
    bool exponential = false; // the segment arriving at this point is exponential, not linear
};

/** A parameter held at a value (one point) or moved through breakpoints over the render. */
struct Automation
{
    juce::String parameterID;
    std::vector<Breakpoint> points;

    /** The value at a position between 0 (first sample) and 1 (end of the render); positions in
        bars must have been turned into fractions first. Held flat before the first point and
        after the last. */
    float valueAt (double position) const;
};

/** Reads "name=value" (a held value), "name=from:to[:lin|exp]" (a sweep) or
    "name=POS:VALUE[:exp],POS:VALUE[:exp],..." (a curve; POS is 0..1 or bars like "6.5b"). The
    message of a failure names neither the option nor the source; callers add that. */
juce::Result parseSetting (const juce::String& text, Automation& automation);
juce::Result parseSweep (const juce::String& text, Automation& automation);
juce::Result parseCurve (const juce::String& text, Automation& automation);

enum class FileFormat
{
    wav,
    flac,
    aiff
};

/** The format an output file name asks for, by its extension; nothing when it names none we write. */
std::optional<FileFormat> formatForFile (const juce::File& file);

/** Musical time: the length of a number of bars, rounded to the nearest sample (halves up). */
struct Tempo
{
    double bpm = 120.0;
    int beatsPerBar = 4;

    double secondsPerBar() const { return beatsPerBar * 60.0 / bpm; }
    juce::int64 samplesForBars (double bars, double sampleRate) const;
};

constexpr double lowestTempo = 20.0;
constexpr double highestTempo = 999.0;
constexpr double longestRenderSeconds = 3600.0;

/** Everything a render needs, as read from the command line or a pack recipe. */
struct RenderOptions
{
    juce::File input; // no file: render silence
    double silenceSeconds = 0.0;
    std::optional<double> bars; // with a tempo, the length of the silence; with an input, only a description
    std::optional<Tempo> tempo;
    int numChannels = 2;
    double sampleRate = 48000.0;
    bool sampleRateGiven = false;
    int blockSize = 512;
    int bitDepth = 24; // 16, 24, or 32 for 32-bit float (WAV only)
    std::vector<Automation> automation;
    std::optional<double> peakTargetDb;
    std::optional<double> loudnessTargetLufs;
    juce::File stateToLoad;
    juce::File stateToSave;
    std::optional<juce::int64> seed;
    juce::File output;
    juce::File spectrogram;
    int thumbnailWidth = 0; // above 0: the summary carries a spectrogram of this size
    int thumbnailHeight = 0;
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
    std::optional<double> loudnessLufs; // none for a render too short or quiet to measure
    double gainDb = 0.0; // applied to reach a level target
    juce::String levelNote; // what a level target measured and did
    double realTimeFactor = 0.0;
    juce::Image thumbnail;

    juce::String describe (const juce::File& output) const;
};

/** Integrated loudness (EBU R128) of a buffer, by libebur128; nothing when it cannot be measured. */
std::optional<double> measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** Called before each block is processed, with its first sample, after the automation was applied. */
using BlockObserver = std::function<void (juce::int64 firstSample, const LiftoraAudioProcessor&)>;

/** Drives the plug-in's processor as a host would and writes the result.

    Nothing is left at the output paths unless the whole render succeeds: files are written
    next to their destination and renamed into place at the end.
*/
juce::Result render (const RenderOptions& options, RenderSummary& summary, const std::function<void (double)>& progress = {}, const BlockObserver& observeBlock = {});

/** Writes through a file beside the destination, renamed into place only once it is complete. */
juce::Result writeAtomically (const juce::File& destination, const std::function<bool (juce::OutputStream&)>& write);
