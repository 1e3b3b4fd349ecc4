// SPDX-License-Identifier: GPL-3.0-or-later
// Run under ThreadSanitizer by the test command (a build of its own): parameters change through
// their parameter objects on one thread while another renders blocks. Any data race between the
// two is reported by the sanitizer and fails the run.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

TEST (Concurrency, ParameterChangesRaceFreeWithProcessBlock)
{
    LiftoraAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    std::atomic<bool> rendering { true };
    std::atomic<int> changes { 0 };

    std::thread automation ([&]
        {
            juce::Random random (7);
            auto& parameters = processor.getParameters();
            while (rendering.load())
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];
                parameter->setValueNotifyingHost (random.nextFloat());
                changes.fetch_add (1);
            } });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    bool finite = true;

    for (int block = 0; block < 400 || changes.load() < 1000; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.03f * static_cast<float> (i + block * 256)));

        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                finite = finite && std::isfinite (buffer.getSample (ch, i));
    }

    rendering = false;
    automation.join();

    EXPECT_TRUE (finite);
    EXPECT_GE (changes.load(), 1000);
}
