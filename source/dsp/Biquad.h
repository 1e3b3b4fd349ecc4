// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

/** A second-order IIR filter with exactly the arithmetic of juce::dsp::IIR::Filter::processSample
    at second order (transposed direct form II), its coefficients held in JUCE's coefficient
    object.

    It exists so that the per-sample loop can run the section from local copies the compiler
    keeps in registers, instead of an out-of-line call per sample.
*/
template <typename SampleType>
class Biquad
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<SampleType>;

    /** Coefficient values and state, copied out for the length of one channel's block. With
        SIMD lanes for `Value`, the sections of several channels side by side, each lane doing
        exactly this arithmetic.
    */
    template <typename Value>
    struct SectionOf
    {
        Value processSample (Value sample) noexcept
        {
            const auto output = (b0 * sample) + s0;
            s0 = (b1 * sample) - (a1 * output) + s1;
            s1 = (b2 * sample) - (a2 * output);
            return output;
        }

        Value b0, b1, b2, a1, a2, s0, s1;
    };

    using Section = SectionOf<SampleType>;
    template <typename Lanes>
    using StereoSection = SectionOf<Lanes>;

    Section section() const noexcept
    {
        const auto* c = coefficients->getRawCoefficients();
        return { c[0], c[1], c[2], c[3], c[4], state[0], state[1] };
    }

    void keepState (const Section& running) noexcept { state = { running.s0, running.s1 }; }

    /** `left` in the first lane and `right` in the second. */
    template <typename Lanes>
    static StereoSection<Lanes> stereoSection (const Biquad& left, const Biquad& right) noexcept
    {
        const auto* l = left.coefficients->getRawCoefficients();
        const auto* r = right.coefficients->getRawCoefficients();
        return { Lanes::loadPair (l, r), Lanes::loadPair (l + 1, r + 1), Lanes::loadPair (l + 2, r + 2),
                 Lanes::loadPair (l + 3, r + 3), Lanes::loadPair (l + 4, r + 4),
                 Lanes::loadPair (&left.state[0], &right.state[0]), Lanes::loadPair (&left.state[1], &right.state[1]) };
    }

    template <typename Lanes>
    static void keepStates (const StereoSection<Lanes>& running, Biquad& left, Biquad& right) noexcept
    {
        running.s0.storePair (&left.state[0], &right.state[0]);
        running.s1.storePair (&left.state[1], &right.state[1]);
    }

    void reset() noexcept { state = {}; }

    /** Second order from the start (a pass-through), with room for the eight values JUCE
        reserves, so that assigning a design's values never allocates.
    */
    typename Coefficients::Ptr coefficients { new Coefficients (1, 0, 0, 1, 0, 0) };
    std::array<SampleType, 2> state {};
};
