// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

/** Four floats worked on together: the few operations the engine needs, on SSE2 (every x86-64),
    on NEON (every ARM64) and as plain code.

    The engine uses the lanes two ways: the three noise colours (and a lane of silence) through
    their conditioning stages at once, and the two channels of a stereo block through their
    filters at once, in the first two lanes.

    A handful of intrinsics behind one small type rather than juce::dsp::SIMDRegister or
    std::experimental::simd: the plain variant must exist on every machine, chosen by the
    preprocessor where neither instruction set is, and compiled everywhere so that the tests run
    the engine's lane code through it as well as through the intrinsics; SIMDRegister has no such
    variant to select, and std::experimental::simd is missing from MSVC's standard library and
    incomplete in libc++ (Apple's toolchain).

    Each operation is one IEEE operation per lane, in the order the caller writes them. The build
    turns off floating-point contraction (-ffp-contract=off), which GCC would otherwise apply to a
    multiply followed by an add on ARM64, so a lane computes the very bits the scalar code does.
*/

#if defined(__SSE2__) || defined(_M_X64)
    #include <emmintrin.h>
    #define LIFTORA_FLOAT_LANES_SSE2 1
#elif defined(__ARM_NEON) || defined(_M_ARM64)
    #include <arm_neon.h>
    #define LIFTORA_FLOAT_LANES_NEON 1
#endif

namespace FloatLanes
{
/** The plain variant. */
struct Portable
{
    float lane[4];

    static Portable fill (float v) noexcept { return { { v, v, v, v } }; }
    static Portable set (float a, float b, float c, float d) noexcept { return { { a, b, c, d } }; }
    static Portable pair (float first, float second) noexcept { return { { first, second, 0.0f, 0.0f } }; }

    /** The first two lanes from two places; the others are left at zero. */
    static Portable loadPair (const float* first, const float* second) noexcept { return { { *first, *second, 0.0f, 0.0f } }; }

    void store (float* four) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            four[i] = lane[i];
    }

    void storePair (float* first, float* second) const noexcept
    {
        *first = lane[0];
        *second = lane[1];
    }

    float get (std::size_t index) const noexcept { return lane[index]; }

    template <typename Operation>
    static Portable each (Portable a, Portable b, Operation operation) noexcept
    {
        return { { operation (a.lane[0], b.lane[0]), operation (a.lane[1], b.lane[1]),
                   operation (a.lane[2], b.lane[2]), operation (a.lane[3], b.lane[3]) } };
    }

    friend Portable operator+ (Portable a, Portable b) noexcept { return each (a, b, [] (float x, float y) { return x + y; }); }
    friend Portable operator- (Portable a, Portable b) noexcept { return each (a, b, [] (float x, float y) { return x - y; }); }
    friend Portable operator* (Portable a, Portable b) noexcept { return each (a, b, [] (float x, float y) { return x * y; }); }
};

#if LIFTORA_FLOAT_LANES_SSE2
struct Sse2
{
    __m128 value;

    static Sse2 fill (float v) noexcept { return { _mm_set1_ps (v) }; }
    static Sse2 set (float a, float b, float c, float d) noexcept { return { _mm_setr_ps (a, b, c, d) }; }
    static Sse2 pair (float first, float second) noexcept { return { _mm_unpacklo_ps (_mm_set_ss (first), _mm_set_ss (second)) }; }
    static Sse2 loadPair (const float* first, const float* second) noexcept
    {
        return { _mm_unpacklo_ps (_mm_load_ss (first), _mm_load_ss (second)) };
    }

    void store (float* four) const noexcept { _mm_storeu_ps (four, value); }

    void storePair (float* first, float* second) const noexcept
    {
        _mm_store_ss (first, value);
        _mm_store_ss (second, _mm_shuffle_ps (value, value, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    /** One lane, by a register move: a lane read back from memory just written as a whole would
        wait for the store on some processors. The index is expected to change rarely. */
    float get (std::size_t index) const noexcept
    {
        switch (index)
        {
            case 0:  return _mm_cvtss_f32 (value);
            case 1:  return _mm_cvtss_f32 (_mm_shuffle_ps (value, value, _MM_SHUFFLE (1, 1, 1, 1)));
            case 2:  return _mm_cvtss_f32 (_mm_shuffle_ps (value, value, _MM_SHUFFLE (2, 2, 2, 2)));
            default: return _mm_cvtss_f32 (_mm_shuffle_ps (value, value, _MM_SHUFFLE (3, 3, 3, 3)));
        }
    }

    friend Sse2 operator+ (Sse2 a, Sse2 b) noexcept { return { _mm_add_ps (a.value, b.value) }; }
    friend Sse2 operator- (Sse2 a, Sse2 b) noexcept { return { _mm_sub_ps (a.value, b.value) }; }
    friend Sse2 operator* (Sse2 a, Sse2 b) noexcept { return { _mm_mul_ps (a.value, b.value) }; }
};

using Native = Sse2;
#elif LIFTORA_FLOAT_LANES_NEON
struct Neon
{
    float32x4_t value;

    static Neon fill (float v) noexcept { return { vdupq_n_f32 (v) }; }
    static Neon set (float a, float b, float c, float d) noexcept
    {
        const float four[] = { a, b, c, d };
        return { vld1q_f32 (four) };
    }
    static Neon pair (float first, float second) noexcept { return { vsetq_lane_f32 (second, vsetq_lane_f32 (first, vdupq_n_f32 (0.0f), 0), 1) }; }
    static Neon loadPair (const float* first, const float* second) noexcept
    {
        return { vld1q_lane_f32 (second, vld1q_lane_f32 (first, vdupq_n_f32 (0.0f), 0), 1) };
    }

    void store (float* four) const noexcept { vst1q_f32 (four, value); }

    void storePair (float* first, float* second) const noexcept
    {
        vst1q_lane_f32 (first, value, 0);
        vst1q_lane_f32 (second, value, 1);
    }

    float get (std::size_t index) const noexcept
    {
        switch (index)
        {
            case 0:  return vgetq_lane_f32 (value, 0);
            case 1:  return vgetq_lane_f32 (value, 1);
            case 2:  return vgetq_lane_f32 (value, 2);
            default: return vgetq_lane_f32 (value, 3);
        }
    }

    friend Neon operator+ (Neon a, Neon b) noexcept { return { vaddq_f32 (a.value, b.value) }; }
    friend Neon operator- (Neon a, Neon b) noexcept { return { vsubq_f32 (a.value, b.value) }; }
    friend Neon operator* (Neon a, Neon b) noexcept { return { vmulq_f32 (a.value, b.value) }; }
};

using Native = Neon;
#else
using Native = Portable;
#endif

/** No lanes at all: the engine conditions one colour and filters one channel after another. */
struct None
{
};
} // namespace FloatLanes
