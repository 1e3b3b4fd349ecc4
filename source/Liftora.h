// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "FloatLanes.h"

#if defined(_MSC_VER) && ! defined(__clang__)
    #include <intrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <type_traits>
#include <vector>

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

    float getNextSample() noexcept { return getNextSample (random); }

    /** The next value, drawing from `source`, which follows `random` (see BlockRandom). */
    template <typename Source>
    float getNextSample (Source& source) noexcept
    {
        return step (rows, runningSum, index, indexMask, scale, source);
    }

    /** getNextSample on state the caller holds, which it can keep in registers. */
    template <typename Source>
    static float step (std::array<float, numRows>& rows, float& runningSum, int& index, int indexMask, float scale, Source& source) noexcept
    {
        index = (index + 1) & indexMask;

        // The wrap to 0 renews no row: every row is renewed on its own schedule, row k every
        // 2^(k+1) calls, and 0 has no lowest set bit to pick one.
        if (index != 0)
        {
            const auto row = lowestSetBit (static_cast<juce::uint32> (index));
            const auto r = source.nextFloat();
            runningSum = (runningSum - rows[row]) + r;
            rows[row] = r;
        }

        const auto w = source.nextFloat();
        return (w + runningSum) * scale;
    }

    juce::Random random;
    std::array<float, numRows> rows {};
    float runningSum = 0.0f;
    int index = 0;
    int indexMask = 0xFFF;
    float scale = 1.0f / static_cast<float> (numRows + 1);

private:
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

/** The riser engine: coloured noise, a resonant band-pass swept by `freq`, blended with the
    input and given a bell peak at the same frequency.

    The settings hold each parameter's real value in its own unit. They may be written from any
    thread while the audio thread runs `process`, which allocates nothing and takes no lock.

    `Lanes` (see FloatLanes.h) carries the three noise colours through their conditioning
    together, and the two channels of a stereo block through their filters together; both give
    the very samples of the one-at-a-time arithmetic, which FloatLanes::None keeps to throughout
    (for comparison in tests and benchmarks). Mono and three or more channels are filtered one
    channel after another whatever `Lanes` is.
*/
template <typename SampleType, typename Lanes = FloatLanes::Native>
class Ascentor
{
public:
    Ascentor() = default;

    void prepare (double newSampleRate, int newBlockSize, int newNumChannels)
    {
        sampleRate = static_cast<float> (newSampleRate);
        blockSize = newBlockSize;
        numChannels = newNumChannels;

        for (auto& filter : bandPassFilters)
            filter.reset();
        for (auto& filter : peakFilters)
            filter.reset();

        if (usesLanes && static_cast<size_t> (std::max (newBlockSize, 0)) > leftNoise.size())
            leftNoise.resize (static_cast<size_t> (newBlockSize));

        updateEQCurves();
    }

    /** Puts the noise exactly where construction puts it, but from fixed seeds, so that a
        rendering can be repeated. The filters are left alone.
    */
    void reseed (juce::int64 seed)
    {
        whiteRandom.setSeed (seed);
        pinkNoise.reseed (seed + 1);
        brownNoise.reseed (seed + 2);

        whiteDcBlocker = {};
        whiteAverage = {};
        pinkDcBlocker = {};
        pinkAverage = {};
        brownDcBlocker = {};
        brownAverage = {};
        brownAhead.begun = false;
    }

    /** The highest frequency handed to the filter designs: at and above half the sample rate
        both designs put their poles outside the unit circle.
    */
    static float highestDesignFrequency (float rate) noexcept { return rate * 0.49f; }

    void updateEQCurves()
    {
        const auto rate = sampleRate;
        const auto centre = std::min (static_cast<float> (freq), highestDesignFrequency (rate));
        const auto q = static_cast<float> (width);

        // Assigning the designs' plain arrays fills the filters' own coefficient storage (room for
        // eight values from their construction), so nothing is allocated here.
        const auto bandPass = Designs::makeBandPass (rate, centre, q);
        for (auto& filter : bandPassFilters)
            *filter.coefficients = bandPass;

        const auto peak = Designs::makePeakFilter (rate, centre, q, juce::Decibels::decibelsToGain (static_cast<float> (peakDb)));
        for (auto& filter : peakFilters)
            *filter.coefficients = peak;
    }

    void process (juce::AudioBuffer<SampleType>& buffer)
    {
        updateEQCurves();

        // Each channel takes the next stretch of every noise stream, so drawing the noise as the
        // channel is filtered hands out the very values a separate noise pass would.
        if constexpr (usesLanes)
        {
            if (coloursCanRunInLanes())
            {
                const auto samples = buffer.getNumSamples();
                if (buffer.getNumChannels() == 2 && static_cast<size_t> (samples) <= leftNoise.size())
                    processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), samples);
                else
                    processChannels (buffer, [this] (int count, auto&& use) { this->drawInColourLanes (count, use); });
                return;
            }
        }

        NoiseRun noise (*this);
        processChannels (buffer, [&noise] (int count, auto&& use) { noise.draw (count, use); });
    }

    float sampleRate = 44100.0f;
    int blockSize = 0;
    int numChannels = 0;

    RelaxedFloat noiseDb { -6.0f };
    RelaxedFloat tone { 0.0f };
    RelaxedFloat mix { 50.0f };
    RelaxedFloat freq { 20.0f };
    RelaxedFloat width { 1.0f };
    RelaxedFloat peakDb { 0.0f };
    RelaxedFloat inputDb { 0.0f };
    RelaxedFloat outputDb { 0.0f };

    juce::Random whiteRandom;
    PinkNoise pinkNoise;
    BrownNoise brownNoise;

    DcBlocker whiteDcBlocker;
    MovingAverage whiteAverage;
    DcBlocker pinkDcBlocker;
    MovingAverage pinkAverage;
    DcBlocker brownDcBlocker;
    MovingAverage brownAverage;

    std::array<Biquad<SampleType>, 2> bandPassFilters;
    std::array<Biquad<SampleType>, 2> peakFilters;

private:
    using Designs = juce::dsp::IIR::ArrayCoefficients<SampleType>;

    static constexpr bool usesLanes = std::is_same_v<SampleType, float> && ! std::is_same_v<Lanes, FloatLanes::None>;

    /** The three noise streams for the length of one block, one colour after another: the way
        without lanes, and the first block of the engine's life (see coloursCanRunInLanes).

        Small running state is worked on in copies (the compiler cannot otherwise tell it apart
        from the samples written through the buffer) and put back when the block is done.
    */
    class NoiseRun
    {
    public:
        explicit NoiseRun (Ascentor& engineToRun) noexcept
            : engine (engineToRun),
              white (engineToRun.whiteRandom),
              pinkDraws (engineToRun.pinkNoise.random),
              pink (engineToRun.pinkNoise),
              whiteMean (engineToRun.whiteAverage),
              pinkMean (engineToRun.pinkAverage),
              brownMean (engineToRun.brownAverage),
              whiteBlocker (engineToRun.whiteDcBlocker),
              pinkBlocker (engineToRun.pinkDcBlocker),
              brownBlocker (engineToRun.brownDcBlocker),
              gain (engineToRun.noiseGain)
        {
        }

        ~NoiseRun()
        {
            // The pink generator's own juce::Random is handed back by its BlockRandom, after this
            // copy of the generator has gone back with the seed it started from.
            pink.random = engine.pinkNoise.random;
            engine.pinkNoise = pink;
            engine.whiteAverage = whiteMean;
            engine.pinkAverage = pinkMean;
            engine.brownAverage = brownMean;
            engine.whiteDcBlocker = whiteBlocker;
            engine.pinkDcBlocker = pinkBlocker;
            engine.brownDcBlocker = brownBlocker;
            engine.noiseGain = gain;
        }

        NoiseRun (const NoiseRun&) = delete;
        NoiseRun& operator= (const NoiseRun&) = delete;

        /** Hands `count` values of noise to `use (index, value)`, one channel-sample after another. */
        template <typename Use>
        forcedinline void draw (int count, Use&& use) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                const auto whiteValue = whiteBlocker.processSample (whiteMean.processSample (white.nextFloat()));
                const auto pinkValue = pinkBlocker.processSample (pinkMean.processSample (pink.getNextSample (pinkDraws)));
                const auto brownValue = brownBlocker.processSample (brownMean.processSample (engine.brownNoise.getNextSample()));

                use (i, selectColour (engine.tone, whiteValue, pinkValue, brownValue) * gain (engine.noiseDb));
            }
        }

    private:
        Ascentor& engine;
        BlockRandom white, pinkDraws;
        PinkNoise pink;
        MovingAverage whiteMean, pinkMean, brownMean;
        DcBlocker whiteBlocker, pinkBlocker, brownBlocker;
        DecibelGain gain;
    };

    /** Whether the colours' conditioning can run in lanes: once all three moving averages are past
        their first values, which pass unchanged (the lanes do only what comes after).
    */
    bool coloursCanRunInLanes() const noexcept
    {
        constexpr auto full = MovingAverage::windowSize;
        return usesLanes && whiteAverage.count >= full && pinkAverage.count >= full && brownAverage.count >= full;
    }

    /** Hands `count` values of noise to `use (index, value)`, exactly those NoiseRun::draw would.

        The three colours' moving averages and DC blockers run in lanes 0 to 2; lane 3 runs the same
        stages on zeros, which stay exactly +0, so silence is selected like a colour. All running
        state is held in local variables for the length of the call, where the compiler keeps it in
        registers, and put back at the end.
    */
    template <typename Use>
    forcedinline void drawInColourLanes (int count, Use&& use) noexcept
    {
        constexpr int windowSize = MovingAverage::windowSize;
        static_assert (windowSize == 4, "the window below is four registers");

        auto whiteSeed = static_cast<juce::uint64> (whiteRandom.getSeed());
        SeedDraws pinkDraws { static_cast<juce::uint64> (pinkNoise.random.getSeed()) };
        auto pinkRows = pinkNoise.rows;
        auto pinkSum = pinkNoise.runningSum;
        auto pinkIndex = pinkNoise.index;
        const auto pinkMask = pinkNoise.indexMask;
        const auto pinkScale = pinkNoise.scale;

        const auto* brownTable = brownNoise.table.data();
        auto brownSize = brownNoise.table.size();
        auto brownPosition = brownNoise.readPosition;

        if (! brownAhead.begun)
            brownAhead.begin (brownNoise);
        auto* aheadWalk = brownAhead.walk.data();
        auto aheadPosition = brownAhead.position;
        auto aheadEnd = brownAhead.begun ? brownAhead.walk.size() : 0;
        auto aheadSeed = brownAhead.seed;
        auto aheadLeak = brownAhead.leak;
        auto aheadPrevious = brownAhead.previous, aheadSmallest = brownAhead.smallest, aheadLargest = brownAhead.largest;

        // The window, oldest first, in each colour's own ring order; white's ring position is the one
        // all three go back to (the averages always run in step, so it is each one's own).
        const auto firstOldest = whiteAverage.oldestIndex;
        const auto window = [this] (int age)
        {
            const auto at = [age] (const MovingAverage& average)
            { return average.history[static_cast<size_t> ((average.oldestIndex + age) & (windowSize - 1))]; };
            return Lanes::set (at (whiteAverage), at (pinkAverage), at (brownAverage), 0.0f);
        };
        auto oldest = window (0), second = window (1), third = window (2), newest = window (3);
        auto sum = Lanes::set (whiteAverage.sum, pinkAverage.sum, brownAverage.sum, 0.0f);
        const auto pole = Lanes::set (whiteDcBlocker.pole, pinkDcBlocker.pole, brownDcBlocker.pole, 0.0f);
        auto lastInput = Lanes::set (whiteDcBlocker.lastInput, pinkDcBlocker.lastInput, brownDcBlocker.lastInput, 0.0f);
        auto lastOutput = Lanes::set (whiteDcBlocker.lastOutput, pinkDcBlocker.lastOutput, brownDcBlocker.lastOutput, 0.0f);

        // The averages divide by four; multiplying by a quarter gives the same number, exactly.
        const auto quarter = Lanes::fill (1.0f / static_cast<float> (windowSize));

        auto gain = noiseGain;
        auto lastColour = std::numeric_limits<float>::quiet_NaN();
        size_t colourLane = silentLane;

        for (int i = 0; i < count; ++i)
        {
            const auto whiteDraw = BlockRandom::nextFloat (whiteSeed);
            const auto pinkDraw = PinkNoise::step (pinkRows, pinkSum, pinkIndex, pinkMask, pinkScale, pinkDraws);

            if (aheadPosition < aheadEnd)
                BrownWalkAhead::step (aheadWalk, aheadPosition, aheadSeed, aheadLeak, aheadPrevious, aheadSmallest, aheadLargest);

            if (brownPosition == brownSize)
            {
                brownAhead.position = aheadPosition;
                brownAhead.seed = aheadSeed;
                brownAhead.previous = aheadPrevious;
                brownAhead.smallest = aheadSmallest;
                brownAhead.largest = aheadLargest;
                brownNoise.readPosition = brownPosition;
                brownAhead.refill (brownNoise);

                brownTable = brownNoise.table.data();
                brownSize = brownNoise.table.size();
                brownPosition = 0;
                aheadWalk = brownAhead.walk.data();
                aheadEnd = brownAhead.begun ? brownAhead.walk.size() : 0;
                aheadPosition = brownAhead.position;
                aheadSeed = brownAhead.seed;
                aheadLeak = brownAhead.leak;
                aheadPrevious = brownAhead.previous;
                aheadSmallest = brownAhead.smallest;
                aheadLargest = brownAhead.largest;
            }
            const auto brownDraw = brownTable[brownPosition++];

            const auto x = Lanes::set (whiteDraw, pinkDraw, brownDraw, 0.0f);
            sum = (x - oldest) + sum;
            oldest = second;
            second = third;
            third = newest;
            newest = x;

            const auto mean = sum * quarter;
            const auto y = pole * lastOutput + (mean - lastInput);
            lastInput = mean;
            lastOutput = y;

            // `tone` is converted again only when it changes; NaN never compares equal, so the
            // first value always converts it.
            if (const float colour = tone; ! (colour == lastColour))
            {
                lastColour = colour;
                colourLane = laneOfColour (colour);
            }

            use (i, y.get (colourLane) * gain (noiseDb));
        }

        // A seed is handed back only once drawn from: juce::Random keeps one it was given as it is.
        if (count > 0)
        {
            whiteRandom.setSeed (BlockRandom::seedOf (whiteSeed));
            pinkNoise.random.setSeed (BlockRandom::seedOf (pinkDraws.seed));
        }
        pinkNoise.rows = pinkRows;
        pinkNoise.runningSum = pinkSum;
        pinkNoise.index = pinkIndex;
        brownNoise.readPosition = brownPosition;
        brownAhead.position = aheadPosition;
        brownAhead.seed = aheadSeed;
        brownAhead.previous = aheadPrevious;
        brownAhead.smallest = aheadSmallest;
        brownAhead.largest = aheadLargest;
        noiseGain = gain;

        float values[windowSize][4], sums[4], inputs[4], outputs[4];
        oldest.store (values[0]);
        second.store (values[1]);
        third.store (values[2]);
        newest.store (values[3]);
        sum.store (sums);
        lastInput.store (inputs);
        lastOutput.store (outputs);

        const auto nowOldest = (firstOldest + count) & (windowSize - 1);
        const auto keepAverage = [&] (MovingAverage& average, size_t lane)
        {
            for (int age = 0; age < windowSize; ++age)
                average.history[static_cast<size_t> ((nowOldest + age) & (windowSize - 1))] = values[age][lane];
            average.oldestIndex = nowOldest;
            average.sum = sums[lane];
        };
        const auto keepBlocker = [&] (DcBlocker& blocker, size_t lane)
        {
            blocker.lastInput = inputs[lane];
            blocker.lastOutput = outputs[lane];
        };
        keepAverage (whiteAverage, 0);
        keepAverage (pinkAverage, 1);
        keepAverage (brownAverage, 2);
        keepBlocker (whiteDcBlocker, 0);
        keepBlocker (pinkDcBlocker, 1);
        keepBlocker (brownDcBlocker, 2);
    }

    /** A juce::Random's sequence from a seed held by value (see BlockRandom). */
    struct SeedDraws
    {
        float nextFloat() noexcept { return BlockRandom::nextFloat (seed); }

        juce::uint64 seed;
    };

    static constexpr size_t silentLane = 3;

    /** The lane selectColour picks; the silent lane for anything else. */
    static size_t laneOfColour (float colour) noexcept
    {
        if (! (colour > -1.0f && colour < 3.0f))
            return silentLane;

        const auto truncated = static_cast<int> (colour);
        return truncated >= 0 && truncated <= 2 ? static_cast<size_t> (truncated) : silentLane;
    }

    /** Channel after channel, each over the whole block, taking its noise from `draw`. */
    template <typename Draw>
    forcedinline void processChannels (juce::AudioBuffer<SampleType>& buffer, Draw&& draw) noexcept
    {
        const auto samples = buffer.getNumSamples();

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto parity = static_cast<size_t> (channel % 2);
            auto bandPass = bandPassFilters[parity].section();
            auto peak = peakFilters[parity].section();
            auto* data = buffer.getWritePointer (channel);

            draw (samples, [&] (int i, float noise)
            {
                const auto band = bandPass.processSample (static_cast<SampleType> (noise));
                const auto m = mix / 100.0f;
                data[i] = peak.processSample ((1.0f - m) * data[i] + m * band);
            });

            bandPassFilters[parity].keepState (bandPass);
            peakFilters[parity].keepState (peak);
        }
    }

    /** Both channels of a stereo block in one pass of lanes.

        The right channel's noise follows the whole of the left channel's in each stream, so the
        left channel's is drawn first and kept; the right channel's is then drawn as the lanes
        need it, which lets the noise streams and the filters' chains overlap.
    */
    void processStereo (float* left, float* right, int samples) noexcept
    {
        auto* leftValues = leftNoise.data();
        drawInColourLanes (samples, [leftValues] (int i, float value) { leftValues[i] = value; });

        using Filter = Biquad<float>;
        auto bandPass = Filter::template stereoSection<Lanes> (bandPassFilters[0], bandPassFilters[1]);
        auto peak = Filter::template stereoSection<Lanes> (peakFilters[0], peakFilters[1]);

        // The blend's factors are worked out again only when `mix` changes (a division saved per
        // sample); NaN never compares equal, so the first sample always works them out.
        auto lastMix = std::numeric_limits<float>::quiet_NaN();
        auto keep = Lanes::fill (0.0f), take = Lanes::fill (0.0f);

        drawInColourLanes (samples, [&] (int i, float rightValue)
        {
            const auto band = bandPass.processSample (Lanes::pair (leftValues[i], rightValue));

            if (const float mixNow = mix; ! (mixNow == lastMix))
            {
                lastMix = mixNow;
                const auto m = mixNow / 100.0f;
                keep = Lanes::fill (1.0f - m);
                take = Lanes::fill (m);
            }

            const auto blend = keep * Lanes::loadPair (left + i, right + i) + take * band;
            peak.processSample (blend).storePair (left + i, right + i);
        });

        Filter::keepStates (bandPass, bandPassFilters[0], bandPassFilters[1]);
        Filter::keepStates (peak, peakFilters[0], peakFilters[1]);
    }

    /** `tone` truncated toward zero picks white (0), pink (1) or brown (2); anything else is
        silence. The range check comes first so that no out-of-range value is ever converted.
    */
    static float selectColour (float colour, float white, float pink, float brown) noexcept
    {
        if (! (colour > -1.0f && colour < 3.0f))
            return 0.0f;

        switch (static_cast<int> (colour))
        {
            case 0:
                return white;
            case 1:
                return pink;
            case 2:
                return brown;
            default:
                return 0.0f;
        }
    }

    DecibelGain noiseGain;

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

    BrownWalkAhead brownAhead { std::vector<float> (usesLanes ? brownNoise.walk.size() : 0) };

    /** The left channel's noise while the stereo pass draws the right channel's: room from the
        start for blocks of up to 4096 samples, more when `prepare` announces larger ones. A
        larger block than there is room for takes the channel-by-channel path.
    */
    std::vector<float> leftNoise = std::vector<float> (usesLanes ? 4096 : 0);
};
