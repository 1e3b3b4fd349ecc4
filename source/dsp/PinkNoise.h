// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#if defined(_MSC_VER) && ! defined(__clang__)
    #include <intrin.h>
#endif

#include <array>

/** Pink noise from 12 rows renewed at octave-spaced rates plus one fresh value per call.

    Values lie between 0 and 1 (uncentred).
*/
class PinkNoise
{
public:
    static constexpr int numRows = 12;

    PinkNoise() { fillRows(); }

    /** Starts again from a fixed seed, exactly as construction starts from a random one. */
    void reseed (juce::int64 seed)
    {
        random.setSeed (seed);
        fillRows();
    }

    /** What a call changes and reads, as one value: a caller's loop works on a local copy, which
        the compiler keeps in registers, and hands it back with keep. The rows, which a call
        picks by a computed index and which would keep a copy in memory, are worked on in place.
    */
    struct State
    {
        float* rows;
        float runningSum;
        int index;
        int indexMask;
        float scale;
    };

    State state() noexcept { return { rows.data(), runningSum, index, indexMask, scale }; }

    void keep (const State& running) noexcept
    {
        runningSum = running.runningSum;
        index = running.index;
    }

    float getNextSample() noexcept
    {
        auto running = state();
        const auto value = step (running, random);
        keep (running);
        return value;
    }

    /** The next value from `running`, drawing from `source`, which follows `random` (see BlockRandom). */
    template <typename Source>
    static forcedinline float step (State& running, Source& source) noexcept
    {
        running.index = (running.index + 1) & running.indexMask;

        // The wrap to 0 renews no row: every row is renewed on its own schedule, row k every
        // 2^(k+1) calls, and 0 has no lowest set bit to pick one. Told that nearly every call
        // renews one, GCC keeps that path in line with the rest of the loop; left to guess, it
        // moved it out and the engine took 5-9 % longer (x86-64, GCC 12).
        if (almostAlways (running.index != 0))
        {
            const auto row = lowestSetBit (static_cast<juce::uint32> (running.index));
            const auto r = source.nextFloat();
            running.runningSum = (running.runningSum - running.rows[row]) + r;
            running.rows[row] = r;
        }

        const auto w = source.nextFloat();
        return (w + running.runningSum) * running.scale;
    }

    juce::Random random;
    std::array<float, numRows> rows {};
    float runningSum = 0.0f;
    int index = 0;
    int indexMask = 0xFFF;
    float scale = 1.0f / static_cast<float> (numRows + 1);

private:
    static forcedinline bool almostAlways (bool condition) noexcept
    {
       #if defined(__GNUC__) || defined(__clang__)
        return __builtin_expect (condition, 1) != 0;
       #else
        return condition;
       #endif
    }

    // One instruction instead of a loop whose exit the branch predictor misses about every other call.
    static size_t lowestSetBit (juce::uint32 nonZero) noexcept
    {
       #if defined(_MSC_VER) && ! defined(__clang__)
        unsigned long bit = 0;
        _BitScanForward (&bit, nonZero);
        return static_cast<size_t> (bit);
       #else
        return static_cast<size_t> (__builtin_ctz (nonZero));
       #endif
    }

    void fillRows()
    {
        runningSum = 0.0f;
        for (auto& row : rows)
        {
            row = random.nextFloat();
            runningSum += row;
        }
        index = 0;
    }
};
