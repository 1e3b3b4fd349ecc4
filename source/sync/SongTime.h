// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SyncParameters.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstdint>

/** Why the rise is where it is, for the editor to show. */
enum class SyncStatus
{
    following, // playing, position, tempo and bars from the host
    barsFromSongStart, // playing, but the host gives no bar start: bars counted in the current meter from the song's start
    stopped, // the transport stands: the rise holds where the position is
    noPosition, // the host gives no song position: the rise stays at its start
    noTempo // the host gives no tempo: the rise stays at its start
};

inline const char* syncStatusText (SyncStatus status) noexcept
{
    switch (status)
    {
        case SyncStatus::following:
            return "Following the song";
        case SyncStatus::barsFromSongStart:
            return "The host gives no bar start: bars counted from the song's start in the current meter";
        case SyncStatus::stopped:
            return "Transport stopped: the rise holds";
        case SyncStatus::noPosition:
            return "The host gives no song position: the rise stays at its start";
        case SyncStatus::noTempo:
            return "The host gives no tempo: the rise stays at its start";
    }
    return "";
}

/** Where the samples of one block are in the song, from what the host's playhead says at the
    block's start (juce::AudioPlayHead::PositionInfo).

    Song time is counted in quarter notes (the host's ppq) on a fixed grid of gridStepsPerBeat
    steps per quarter note: a sample belongs to the latest grid point at or before its song
    position, and everything the rise sets is a function of that grid point alone. So the same
    song gives the same settings at the same samples whatever the host's block size; only where a
    block starts may the song jump.

    Inside the block the position moves on at the block's tempo (a host says no more about a
    ramp: the next block's position corrects it), wraps at the loop's end while the host loops,
    and stands while the transport is stopped. Bars are the host's: its last bar start and bar
    count; what it leaves out is counted from the song's start in the current meter.
*/
class SongTime
{
public:
    static constexpr double gridStepsPerBeat = 128.0;

    /** Song positions within this many grid steps before a grid point count as on it: the host's
        position at a sample and the one extrapolated from an earlier block's start differ by
        rounding, which must not move a grid point to another sample. */
    static constexpr double gridTolerance = 1.0e-6;

    /** A sample's grid point, with the number of loop wraps since the block's start: samples with
        equal places have equal settings. */
    struct Place
    {
        std::int64_t wraps = 0;
        std::int64_t step = 0;

        bool operator== (const Place& other) const noexcept { return wraps == other.wraps && step == other.step; }
        bool operator!= (const Place& other) const noexcept { return ! operator== (other); }
    };

    SongTime (const juce::Optional<juce::AudioPlayHead::PositionInfo>& info, double sampleRate) noexcept
    {
        if (! info.hasValue())
            return;

        const auto ppq = info->getPpqPosition();
        if (! ppq.hasValue() || ! plausible (*ppq))
            return;

        const auto bpm = info->getBpm();
        if (! bpm.hasValue() || ! (*bpm > 0.0 && *bpm <= 10000.0) || ! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        {
            currentStatus = SyncStatus::noTempo;
            return;
        }

        startBeats = *ppq;
        playing = info->getIsPlaying();
        beatsPerSample = playing ? *bpm / 60.0 / sampleRate : 0.0;

        if (const auto signature = info->getTimeSignature();
            signature.hasValue() && signature->numerator > 0 && signature->numerator <= 1024
            && signature->denominator > 0 && signature->denominator <= 1024)
            beatsPerBar = 4.0 * signature->numerator / signature->denominator;

        const auto lastBarStart = info->getPpqPositionOfLastBarStart();
        const auto barCount = info->getBarCount();
        // A bar start is at or before the position and less than a bar before it. Ardour 7.3's
        // VST3 host gives four quarter notes per bar number instead (the next bar's start in 4/4,
        // past the position): that is no bar start.
        const auto hasBarStart = lastBarStart.hasValue() && plausible (*lastBarStart)
                                 && *lastBarStart <= startBeats + gridTolerance / gridStepsPerBeat
                                 && *lastBarStart > startBeats - beatsPerBar - gridTolerance / gridStepsPerBeat;
        const auto hasBarCount = barCount.hasValue() && std::abs (*barCount) < (std::int64_t { 1 } << 40);

        if (hasBarStart && hasBarCount)
        {
            barStartBeats = *lastBarStart;
            barAtStart = static_cast<double> (*barCount);
        }
        else if (hasBarStart)
        {
            barStartBeats = *lastBarStart;
            barAtStart = std::floor (*lastBarStart / beatsPerBar + 1.0e-9); // whole bars of this meter before it
        }
        else if (hasBarCount)
        {
            barStartBeats = std::floor (startBeats / beatsPerBar + gridTolerance / gridStepsPerBeat) * beatsPerBar;
            barAtStart = static_cast<double> (*barCount);
        }
        else
        {
            barStartBeats = 0.0;
            barAtStart = 0.0;
        }

        if (const auto loop = info->getLoopPoints(); info->getIsLooping() && loop.hasValue() && plausible (loop->ppqStart)
                                                     && plausible (loop->ppqEnd) && loop->ppqEnd > loop->ppqStart && startBeats < loop->ppqEnd)
        {
            loops = true;
            loopStart = loop->ppqStart;
            loopEnd = loop->ppqEnd;
        }

        currentStatus = ! playing                      ? SyncStatus::stopped
                        : (hasBarStart && hasBarCount) ? SyncStatus::following
                                                       : SyncStatus::barsFromSongStart;
    }

    SyncStatus status() const noexcept { return currentStatus; }

    /** Whether the host gave a position and tempo to follow. */
    bool known() const noexcept { return currentStatus != SyncStatus::noPosition && currentStatus != SyncStatus::noTempo; }

    Place placeAt (int offset) const noexcept
    {
        auto beats = startBeats + offset * beatsPerSample;
        Place place;

        if (loops)
        {
            const auto past = beats - loopEnd + gridTolerance / gridStepsPerBeat;
            if (past >= 0.0)
            {
                place.wraps = static_cast<std::int64_t> (std::floor (past / (loopEnd - loopStart))) + 1;
                beats -= static_cast<double> (place.wraps) * (loopEnd - loopStart);
            }
        }

        place.step = static_cast<std::int64_t> (std::floor (beats * gridStepsPerBeat + gridTolerance));
        return place;
    }

    /** The first offset after `offset` whose place differs from its place, or `end` when none
        before it does. Places only move forward within a block, so a bisection finds it. */
    int nextChange (int offset, int end) const noexcept
    {
        if (beatsPerSample == 0.0)
            return end;

        const auto here = placeAt (offset);

        // Where the arithmetic puts the next grid point or loop end, taken when placeAt agrees
        // that the place changes there and not before: then it is what the bisection finds, at
        // three placeAt calls instead of about ten (they were 5 % of a block of Sync's). Rounding
        // may put it a sample off; the bisection decides then.
        if (const auto guess = firstOffsetPast (here, offset, end);
            (guess == end || placeAt (guess) != here) && (guess - 1 == offset || placeAt (guess - 1) == here))
            return guess;

        auto same = offset, changed = end;

        while (changed - same > 1)
        {
            const auto middle = same + (changed - same) / 2;
            (placeAt (middle) == here ? same : changed) = middle;
        }
        return changed;
    }

    /** The song position of a grid point in bars, 0 at the start of the song's first bar. */
    double barsAt (const Place& place) const noexcept
    {
        return barAtStart + (static_cast<double> (place.step) / gridStepsPerBeat - barStartBeats) / beatsPerBar;
    }

private:
    /** The first offset at which the song has passed the end of `here`'s grid step or the loop's
        end by the arithmetic, within (offset, end]. */
    int firstOffsetPast (const Place& here, int offset, int end) const noexcept
    {
        const auto loopLength = loopEnd - loopStart;
        auto beats = (static_cast<double> (here.step) + 1.0 - gridTolerance) / gridStepsPerBeat + static_cast<double> (here.wraps) * loopLength;
        if (loops)
            beats = std::min (beats, loopEnd - gridTolerance / gridStepsPerBeat + static_cast<double> (here.wraps) * loopLength);

        const auto past = std::ceil ((beats - startBeats) / beatsPerSample);
        if (! (past > offset)) // NaN included
            return offset + 1;
        return past < end ? static_cast<int> (past) : end;
    }

    static bool plausible (double beats) noexcept { return std::isfinite (beats) && std::abs (beats) < 1.0e9; }

    SyncStatus currentStatus = SyncStatus::noPosition;
    bool playing = false, loops = false;
    double startBeats = 0.0, beatsPerSample = 0.0, beatsPerBar = 4.0;
    double barStartBeats = 0.0, barAtStart = 0.0;
    double loopStart = 0.0, loopEnd = 0.0;
};

/** What a rise's own parameters say, in their own units (SyncSettings::rise() gives it). */
struct RiseShape
{
    int lengthBars = 1;
    int startBar = 1; // as hosts number bars: 1 is the song's first
    bool once = false;
    double fromHz = 20.0, toHz = 20.0;
    RiseCurve curve = RiseCurve::octaves;
    double swellDb = 0.0;

    /** How far into the rise a song position in bars is, from 0 to below 1; a negative number
        outside a rise that plays once. */
    double progressAt (double bars) const noexcept
    {
        const auto intoRise = (bars - (startBar - 1)) / lengthBars;

        if (once)
            return intoRise >= 0.0 && intoRise < 1.0 ? intoRise : -1.0;

        return intoRise - std::floor (intoRise);
    }

    /** The centre frequency at a point of the rise, rounded once from double precision. */
    float frequencyAt (double progress) const noexcept
    {
        switch (curve)
        {
            case RiseCurve::hertz:
                return static_cast<float> (fromHz + (toHz - fromHz) * progress);
            case RiseCurve::slowFast:
                return static_cast<float> (fromHz * std::pow (toHz / fromHz, progress * progress));
            case RiseCurve::octaves:
                break;
        }
        return static_cast<float> (fromHz * std::pow (toHz / fromHz, progress));
    }

    /** The noise level's offset at a point of the rise: the swell at its start, nothing at its
        end, evenly in decibels between. */
    float swellAt (double progress) const noexcept { return static_cast<float> (swellDb * (1.0 - progress)); }
};
