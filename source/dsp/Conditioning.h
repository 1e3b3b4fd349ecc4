// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

/** A one-pole high-pass that takes the offset off the uncentred noise generators. */
class DcBlocker
{
public:
    float processSample (float x) noexcept
    {
        const auto y = pole * lastOutput + (x - lastInput);
        lastInput = x;
        lastOutput = y;
        return y;
    }

    float pole = 0.99f;
    float lastInput = 0.0f;
    float lastOutput = 0.0f;
};

/** A running-sum mean of the last four values; the first four pass unchanged.

    The window lives in a fixed ring so that the audio thread never allocates: the slot about to
    be overwritten holds exactly the value a queue would drop from its front.
*/
class MovingAverage
{
public:
    float processSample (float x) noexcept
    {
        if (count < windowSize)
        {
            history[static_cast<size_t> (count)] = x;
            sum += x;
            ++count;
            return x;
        }

        auto& oldest = history[static_cast<size_t> (oldestIndex)];
        sum = (x - oldest) + sum;
        oldest = x;
        // The mask is the remainder for a power-of-two window, without the signed division.
        oldestIndex = (oldestIndex + 1) & (windowSize - 1);
        return sum / static_cast<float> (windowSize);
    }

    static constexpr int windowSize = 4;
    static_assert ((windowSize & (windowSize - 1)) == 0);
    int count = 0;
    float sum = 0.0f;
    std::array<float, windowSize> history {};
    int oldestIndex = 0;
};
