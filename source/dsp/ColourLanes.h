// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BlockRandom.h"
#include "BrownNoise.h"
#include "BrownWalkAhead.h"
#include "Conditioning.h"
#include "PinkNoise.h"

#include <array>

/** The running state of the three noise streams, as one value that the engine's lanes pass
    copies to a local at the start of a block, works on in registers and hands back at the end.
*/
struct NoiseStreams
{
    SeedDraws white, pinkDraws;
    PinkNoise::State pink;
    BrownNoise::Reader brown;
    BrownWalkAhead::Run brownAhead;
};

/** One colour's conditioning: its moving average, then its DC blocker. */
struct ColourStages
{
    MovingAverage& average;
    DcBlocker& blocker;
};

/** The three colours' moving averages and DC blockers side by side, white, pink and brown in
    lanes 0 to 2, as one value. Lane 3 runs the same stages on zeros, which stay exactly +0, so
    silence is selected like a colour.

    Only the stages' steady state is done here: the averages must be past their first values,
    which pass unchanged.
*/
template <typename Lanes>
struct ColourConditioning
{
    static constexpr int windowSize = MovingAverage::windowSize;
    static_assert (windowSize == 4, "the window below is four registers");

    /** The window, oldest first, and each stage's running values. */
    Lanes oldest, second, third, newest, sum, pole, lastInput, lastOutput;

    static ColourConditioning take (const std::array<ColourStages, 3>& colours) noexcept
    {
        const auto lanes = [&colours] (auto valueOf)
        { return Lanes::set (valueOf (colours[0]), valueOf (colours[1]), valueOf (colours[2]), 0.0f); };
        const auto window = [&lanes] (int age)
        {
            return lanes ([age] (const ColourStages& stages)
                          { return stages.average.history[ringSlot (stages.average.oldestIndex + age)]; });
        };

        return { window (0), window (1), window (2), window (3),
                 lanes ([] (const ColourStages& stages) { return stages.average.sum; }),
                 lanes ([] (const ColourStages& stages) { return stages.blocker.pole; }),
                 lanes ([] (const ColourStages& stages) { return stages.blocker.lastInput; }),
                 lanes ([] (const ColourStages& stages) { return stages.blocker.lastOutput; }) };
    }

    /** Puts the state back after `count` values, each average's ring turned as far as its own
        processSample would have turned it. */
    void keep (const std::array<ColourStages, 3>& colours, int count) const noexcept
    {
        float window[windowSize][4], sums[4], inputs[4], outputs[4];
        oldest.store (window[0]);
        second.store (window[1]);
        third.store (window[2]);
        newest.store (window[3]);
        sum.store (sums);
        lastInput.store (inputs);
        lastOutput.store (outputs);

        for (size_t lane = 0; lane < colours.size(); ++lane)
        {
            auto& average = colours[lane].average;
            average.oldestIndex = static_cast<int> (ringSlot (average.oldestIndex + count));
            for (int age = 0; age < windowSize; ++age)
                average.history[ringSlot (average.oldestIndex + age)] = window[age][lane];
            average.sum = sums[lane];
            colours[lane].blocker.lastInput = inputs[lane];
            colours[lane].blocker.lastOutput = outputs[lane];
        }
    }

    /** MovingAverage::processSample then DcBlocker::processSample, in every lane. */
    forcedinline Lanes processSample (Lanes x) noexcept
    {
        // The averages divide by four; multiplying by a quarter gives the same number, exactly.
        const auto quarter = Lanes::fill (1.0f / static_cast<float> (windowSize));

        sum = (x - oldest) + sum;
        oldest = second;
        second = third;
        third = newest;
        newest = x;

        const auto mean = sum * quarter;
        const auto y = pole * lastOutput + (mean - lastInput);
        lastInput = mean;
        lastOutput = y;
        return y;
    }

private:
    static size_t ringSlot (int position) noexcept { return static_cast<size_t> (position & (windowSize - 1)); }
};
