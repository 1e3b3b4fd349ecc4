// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <limits>

/** Draws juce::Random's own sequence inline for the length of one block.

    The generator's seed is taken at the start and handed back at the end, so the juce::Random
    carries on exactly as if it had drawn every value itself; the call per value is what is saved.
*/
class BlockRandom
{
public:
    explicit BlockRandom (juce::Random& randomToFollow) noexcept
        : source (randomToFollow),
          seed (static_cast<juce::uint64> (randomToFollow.getSeed()))
    {
    }

    ~BlockRandom() { source.setSeed (static_cast<juce::int64> (seed)); }

    /** What juce::Random keeps of a seed advanced by nextFloat. */
    static juce::int64 seedOf (juce::uint64 seed) noexcept { return static_cast<juce::int64> (seed & 0xffffffffffffULL); }

    BlockRandom (const BlockRandom&) = delete;
    BlockRandom& operator= (const BlockRandom&) = delete;

    /** The value juce::Random::nextFloat would return, from the same 48-bit congruential step. */
    float nextFloat() noexcept
    {
        const auto value = nextFloat (seed);
        seed &= 0xffffffffffffULL;
        return value;
    }

    /** The same, advancing a seed the caller keeps. Only the seed's lower 48 bits are juce::Random's
        (see seedOf): they depend on nothing above them, so the mask is left to the end.
    */
    static float nextFloat (juce::uint64& seed) noexcept
    {
        seed = seed * 0x5deece66dULL + 11;
        const auto bits = static_cast<juce::uint32> (seed >> 16);

        // From 0xffffff80 on, the conversion rounds up to 2^32 and the quotient to 1, which
        // juce::Random replaces by 1 - epsilon: the quotient of 0xfffffe00. JUCE 8 also lowers
        // the one quotient between them (1 - epsilon / 2, from 0xfffffe81 on). Replacing the bits
        // instead is an integer select where the float comparison would branch.
#if JUCE_MAJOR_VERSION >= 8
        constexpr juce::uint32 firstReplaced = 0xfffffe81u;
#else
        constexpr juce::uint32 firstReplaced = 0xffffff80u;
#endif
        const auto belowOne = bits < firstReplaced ? bits : 0xfffffe00u;
        return static_cast<float> (belowOne) / (static_cast<float> (std::numeric_limits<juce::uint32>::max()) + 1.0f);
    }

private:
    juce::Random& source;
    juce::uint64 seed;
};

/** A juce::Random's sequence from a seed held by value (see BlockRandom), for state a caller's
    loop keeps in registers. */
struct SeedDraws
{
    static SeedDraws of (const juce::Random& random) noexcept { return { static_cast<juce::uint64> (random.getSeed()) }; }

    float nextFloat() noexcept { return BlockRandom::nextFloat (seed); }

    /** Hands the seed back to `random`, as far as it has been drawn from: juce::Random keeps a seed
        it was given as it is, so an untouched one is left alone. */
    void keepIn (juce::Random& random, bool drawn) const noexcept
    {
        if (drawn)
            random.setSeed (BlockRandom::seedOf (seed));
    }

    juce::uint64 seed;
};
