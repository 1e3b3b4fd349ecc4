// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockRandom.h"

#include <algorithm>
#include <vector>

/** Brown noise read from tables of a leaky random walk, each table normalised on its own to
    span exactly -0.8 to 0.8.

    A new table is made when the last one is used up, continuing the walk from where it ended.
    The tables keep their storage, so making one on the audio thread allocates nothing.
*/
class BrownNoise
{
public:
    BrownNoise()
    {
        walk.resize (static_cast<size_t> (length) + 1);
        table.resize (walk.size());
        makeFirstTable();
    }

    /** Starts again from a fixed seed, exactly as construction starts from a random one. */
    void reseed (juce::int64 seed)
    {
        random.setSeed (seed);
        makeFirstTable();
    }

    float getNextSample() noexcept
    {
        if (readPosition == table.size())
            refill();

        return table[readPosition++];
    }

    /** The table as a caller's loop reads it, held by value for the length of a block; the read
        position goes back with keep. */
    struct Reader
    {
        const float* values;
        size_t size;
        size_t position;

        bool usedUp() const noexcept { return position == size; }
        float next() noexcept { return values[position++]; }
    };

    Reader reader() const noexcept { return { table.data(), table.size(), readPosition }; }
    void keep (const Reader& read) noexcept { readPosition = read.position; }

    /** The next table, continuing the walk, and the read position at its start. The draws stay
        within the call, so a caller's loop around getNextSample keeps its own state in registers.
    */
    void refill() noexcept
    {
        BlockRandom draws (random);
        fillBuffer (draws.nextFloat() + walk.back(), draws);
        readPosition = 0;
    }

    /** Builds a new walk from `start` and its table; the read position is left to the caller. */
    void fillBuffer (float start) noexcept
    {
        BlockRandom draws (random);
        fillBuffer (start, draws);
    }

    template <typename Source>
    void fillBuffer (float start, Source& source) noexcept
    {
        // Both arrays keep their size for good: a table is written over the previous one, and
        // the normalising pass over plain arrays lets the compiler use vector instructions.
        auto* steps = walk.data();
        const auto size = walk.size();

        steps[0] = start;
        auto smallest = start;
        auto largest = start;

        // The walk's chain of three roundings per step sets the pace of the whole refill, so the
        // previous value and the leak stay in registers instead of being read back through the
        // array the step has just written (which the compiler must assume could hold `leak`).
        const auto leakFactor = leak;
        auto previous = start;

        for (size_t i = 1; i < size; ++i)
        {
            const auto w = source.nextFloat();
            const auto v = (leakFactor * previous + 2 * w) - 1;
            steps[i] = v;
            previous = v;
            smallest = std::min (smallest, v);
            largest = std::max (largest, v);
        }

        walkMax = largest;
        walkMin = smallest;
        normalise();
    }

    /** Makes the table from the walk, whose extremes walkMin and walkMax hold. */
    void normalise() noexcept
    {
        const auto* steps = walk.data();
        auto* values = table.data();
        const auto span = walkMax - walkMin;

        for (size_t i = 0; i < walk.size(); ++i)
            values[i] = static_cast<float> (((steps[i] - walkMin) * 2 / span - 1) * 0.8);
    }

    juce::Random random;
    std::vector<float> walk;
    std::vector<float> table;
    size_t readPosition = 0;
    float walkMax = 0.0f;
    float walkMin = 0.0f;
    int length = 20000;
    float leak = 0.95f;

private:
    void makeFirstTable()
    {
        fillBuffer (random.nextFloat());
        readPosition = 0;
    }
};
