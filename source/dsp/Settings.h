// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** A 32-bit setting written by whichever thread changes a parameter and read by the audio thread.

    Each setting stands alone (no consistency across settings is promised), so relaxed ordering
    is all that is needed to make the accesses race-free without ever blocking.
*/
class RelaxedFloat
{
public:
    RelaxedFloat (float initial) noexcept
        : value (initial)
    {
    }

    RelaxedFloat& operator= (float newValue) noexcept
    {
        value.store (newValue, std::memory_order_relaxed);
        return *this;
    }

    operator float() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    static_assert (std::atomic<float>::is_always_lock_free);
    std::atomic<float> value;
};

/** juce::Decibels::decibelsToGain, evaluated again only when the level changes.

    Gains are read for every sample; caching the power of ten gives exactly the factor a fresh
    evaluation would give.
*/
class DecibelGain
{
public:
    float operator() (float decibels) noexcept
    {
        if (decibels != lastDecibels)
        {
            lastDecibels = decibels;
            gain = juce::Decibels::decibelsToGain (decibels);
        }
        return gain;
    }

private:
    float lastDecibels = 0.0f;
    float gain = 1.0f;
};
