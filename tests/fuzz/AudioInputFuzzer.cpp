// SPDX-License-Identifier: GPL-3.0-or-later
// Hands arbitrary bytes to liftora-render's audio input, the reader every input file and every
// written file is read through, and checks what must hold whatever they were: a failure is one
// line naming the file; a file that opens has a length, one or two channels and a rate in range;
// it reads to its end with finite samples, or fails on the way with one line; and a second pass
// through the same handle gives the same samples.

#include "AudioInput.h"
#include "RenderPlan.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "audio input fuzzer: %s\n", what);
        std::abort();
    }
}

void requireOneLine (const juce::Result& result)
{
    require (result.getErrorMessage().startsWith ("cannot "), "a failure that does not say what could not be done");
    require (result.getErrorMessage().contains ("input.wav"), "a failure that does not name the file");
    require (! result.getErrorMessage().containsAnyOf ("\r\n"), "a message of more than one line");
}

// One pass over the whole input; a checksum of its samples, or nothing when it failed.
std::optional<juce::uint64> readAll (AudioInput& input)
{
    constexpr int block = 4096;
    juce::AudioBuffer<float> buffer (input.numChannels(), block);
    juce::uint64 sum = 1469598103934665603ull;
    for (juce::int64 position = 0; position < input.numSamples(); position += block)
    {
        const auto count = static_cast<int> (juce::jmin (static_cast<juce::int64> (block), input.numSamples() - position));
        if (auto read = input.read (buffer, count); read.failed())
        {
            requireOneLine (read);
            return std::nullopt;
        }
        for (int channel = 0; channel < input.numChannels(); ++channel)
            for (int i = 0; i < count; ++i)
            {
                const auto sample = buffer.getSample (channel, i);
                require (std::isfinite (sample), "a sample that is not finite");
                juce::uint32 bits = 0;
                std::memcpy (&bits, &sample, sizeof (bits));
                sum = (sum ^ bits) * 1099511628211ull;
            }
    }
    return sum;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::shared_ptr<AudioInput> input;
    if (auto opened = AudioInput::openMemory (data, size, "input.wav", input); opened.failed())
    {
        requireOneLine (opened);
        return 0;
    }

    require (input->numChannels() == 1 || input->numChannels() == 2, "neither mono nor stereo");
    require (input->sampleRate() >= Limits::lowestSampleRate && input->sampleRate() <= Limits::highestSampleRate, "a sample rate outside its range");
    require (input->numSamples() >= 1, "an input without samples");

    const auto first = readAll (*input);
    if (! first)
        return 0;
    if (auto rewound = input->rewind(); rewound.failed())
    {
        requireOneLine (rewound);
        return 0;
    }
    const auto second = readAll (*input);
    require (second.has_value() && *second == *first, "a second pass that differs from the first");
    return 0;
}
