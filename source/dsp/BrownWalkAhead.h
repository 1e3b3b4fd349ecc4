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
class BrownWalkAhead
{
public:
    /** Room for walks of `length` values, the generator's (none: the walk is never made ahead). */
    explicit BrownWalkAhead (size_t length)
        : walk (length)
    {
    }

    /** What a step changes and reads, as one value: a caller's loop works on a local copy, which
        the compiler keeps in registers, and hands it back at the end. */
    struct Run
    {
        float* steps = nullptr;
        size_t position = 0;
        size_t end = 0; // 0 until begun, so that no step is taken
        juce::uint64 seed = 0;
        float leak = 0.0f, previous = 0.0f, smallest = 0.0f, largest = 0.0f;

        bool complete() const noexcept { return position >= end; }
    };

    /** BrownNoise::fillBuffer's step on `run`: the walk's next value, written to it. */
    static forcedinline float step (Run& run) noexcept
    {
        const auto w = BlockRandom::nextFloat (run.seed);
        const auto v = (run.leak * run.previous + 2 * w) - 1;
        run.steps[run.position++] = v;
        run.previous = v;
        run.smallest = std::min (run.smallest, v);
        run.largest = std::max (run.largest, v);
        return v;
    }

    void begin (const BrownNoise& brown) noexcept
    {
        begun = brown.walk.size() == walk.size() && ! walk.empty();
        run = {};
        if (! begun)
            return;

        startSeed = static_cast<juce::uint64> (brown.random.getSeed());
        walkEnd = brown.walk.back();

        // The first value as BrownNoise::refill makes it; fillBuffer's steps follow.
        auto seed = startSeed;
        const auto start = BlockRandom::nextFloat (seed) + walkEnd;
        walk[0] = start;
        run = { walk.data(), 1, walk.size(), seed, brown.leak, start, start, start };
    }

    /** Hands the walk over as the generator's next table, or has it refill itself. */
    void refill (BrownNoise& brown) noexcept
    {
        const auto follows = begun && brown.walk.size() == walk.size()
                             && static_cast<juce::uint64> (brown.random.getSeed()) == startSeed
                             && brown.walk.back() == walkEnd && brown.leak == run.leak;
        if (follows)
        {
            while (! run.complete())
                step (run);

            std::swap (walk, brown.walk);
            brown.random.setSeed (BlockRandom::seedOf (run.seed));
            brown.walkMax = run.largest;
            brown.walkMin = run.smallest;
            brown.normalise();
            brown.readPosition = 0;
        }
        else
        {
            brown.refill();
        }

        begin (brown);
    }

    Run run;
    bool begun = false;

private:
    std::vector<float> walk;
    juce::uint64 startSeed = 0;
    float walkEnd = 0.0f;
};
