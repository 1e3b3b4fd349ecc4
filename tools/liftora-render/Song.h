// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Where a song's tempo and meter change: from `bar` (hosts number the first bar 1) on, `bpm`
    quarter notes a minute in `numerator`/`denominator`. */
struct SongChange
{
    int bar = 1;
    double bpm = 120.0;
    int numerator = 4;
    int denominator = 4;

    double quartersPerBar() const { return 4.0 * numerator / denominator; }
    double secondsPerBar() const { return quartersPerBar() * 60.0 / bpm; }
};

/** The song a render plays as a host plays it: its tempo and meter map and the bar the render
    starts on. Every position is computed from the map itself, never extrapolated from an earlier
    one, so a block's position does not depend on where the blocks before it ended. */
class Song
{
public:
    Song() = default;
    Song (std::vector<SongChange> changes, int startBar, bool givenAsMap);

    /** Reads "BAR:BPM[:N/D],..." (the first at bar 1, bars whole and ascending, a meter carried on
        when left out); the message of a failure names what is wrong. */
    static juce::Result parse (const juce::String& text, std::vector<SongChange>& changes);

    const std::vector<SongChange>& changes() const { return map; }
    int startBar() const { return firstBar; }
    /** Given with --song, rather than one tempo with --bpm. */
    bool isMap() const { return givenAsMap; }
    /** The tempo and meter in force where the render starts. */
    const SongChange& atStart() const { return map[firstSegment]; }

    /** The length of `bars` bars from the start bar, rounded to the nearest sample (halves up). */
    juce::int64 samplesForBars (double bars, double sampleRate) const;
    /** Where `bars` bars from the start bar fall, in samples from the render's start, unrounded. */
    double sampleAtBars (double bars, double sampleRate) const;
    /** How many bars from the start bar a number of samples from the render's start covers. */
    double barsAtSample (double sample, double sampleRate) const;
    /** How many quarter notes `bars` bars from the start bar hold. */
    double quartersForBars (double bars) const;
    /** How many quarter notes the first `numSamples` samples hold. */
    double quartersIn (juce::int64 numSamples, double sampleRate) const;

    /** The render's samples at which a tempo or meter change takes effect (the first sample at or
        after it), after its first sample: a block is cut at each. */
    std::vector<juce::int64> changeSamples (double sampleRate) const;

    /** What a host's playhead says at a render's sample: playing, not looping. */
    juce::AudioPlayHead::PositionInfo positionAt (juce::int64 sample, double sampleRate) const;

    /** "1:120:4/4,5:140:3/4", as --song takes it. */
    juce::String mapText() const;

private:
    size_t segmentOfBar (double bar) const;
    /** The render's sample at which change `index` takes effect. */
    juce::int64 changeSample (size_t index, double sampleRate) const;
    template <typename Add>
    void walk (double length, bool inBars, Add&& add) const;
    /** The change in force at a render's sample, by the samples changeSamples gives. */
    size_t segmentAtSample (juce::int64 sample, double sampleRate) const;

    std::vector<SongChange> map { SongChange {} };
    int firstBar = 1;
    bool givenAsMap = false;
    // Song time from the start of bar 1 to where each change begins, worked out once.
    std::vector<double> changeSeconds { 0.0 }, changeQuarters { 0.0 };
    size_t firstSegment = 0; // the change in force at the start bar
    double startSeconds = 0.0; // of the start bar
};
