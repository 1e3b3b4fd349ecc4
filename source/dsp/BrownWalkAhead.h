// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockRandom.h"
#include "BrownNoise.h"

#include <algorithm>
#include <utility>
#include <vector>

/** The brown generator's next walk, made one step per value drawn while the current table is
    read, so that the walk's chain of roundings runs alongside the rest of the work instead of
    all at once when the table is used up (where nothing else can overlap it).

    It draws from a copy of the generator's seed and writes a walk of its own; the generator
    takes both over at the refill only if they follow from its state then (its seed and the
    end of its walk as they were when this walk began), and refills itself otherwise.
*/
struct BrownWalkAhead
{
    std::vector<float> walk;
    juce::uint64 startSeed = 0, seed = 0;
    float walkEnd = 0.0f, leak = 0.0f, previous = 0.0f, smallest = 0.0f, largest = 0.0f;
    size_t position = 0;
    bool begun = false;

    void begin (const BrownNoise& brown) noexcept
    {
        begun = brown.walk.size() == walk.size() && ! walk.empty();
        if (! begun)
            return;

        startSeed = static_cast<juce::uint64> (brown.random.getSeed());
        seed = startSeed;
        walkEnd = brown.walk.back();
        leak = brown.leak;

        // The first value as BrownNoise::refill makes it; fillBuffer's steps follow.
        const auto start = BlockRandom::nextFloat (seed) + walkEnd;
        walk[0] = previous = smallest = largest = start;
        position = 1;
    }

    /** BrownNoise::fillBuffer's step, on state the caller holds in registers. */
    static forcedinline void step (float* steps, size_t& at, juce::uint64& draws, float leakFactor, float& last, float& low, float& high) noexcept
    {
        const auto w = BlockRandom::nextFloat (draws);
        const auto v = (leakFactor * last + 2 * w) - 1;
        steps[at++] = v;
        last = v;
        low = std::min (low, v);
        high = std::max (high, v);
    }

    /** Hands the walk over as the generator's next table, or has it refill itself. */
    void refill (BrownNoise& brown) noexcept
    {
        const auto follows = begun && brown.walk.size() == walk.size()
                             && static_cast<juce::uint64> (brown.random.getSeed()) == startSeed
                             && brown.walk.back() == walkEnd && brown.leak == leak;
        if (follows)
        {
            while (position < walk.size())
                step (walk.data(), position, seed, leak, previous, smallest, largest);

            std::swap (walk, brown.walk);
            brown.random.setSeed (BlockRandom::seedOf (seed));
            brown.walkMax = largest;
            brown.walkMin = smallest;
            brown.normalise();
            brown.readPosition = 0;
        }
        else
        {
            brown.refill();
        }

        begin (brown);
    }
};
