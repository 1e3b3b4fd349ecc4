// SPDX-License-Identifier: GPL-3.0-or-later
// Run under ThreadSanitizer by the test command (a build of its own): parameters change through
// their parameter objects on one thread while another renders blocks. Any data race between the
// two is reported by the sanitizer and fails the run.

#include "PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

    // Enough blocks and changes to overlap many times; a thread that stops making progress
    // (a lock, a starved writer) ends the test at the deadline instead of hanging it.
    constexpr int enoughBlocks = 400, enoughChanges = 1000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    int blocks = 0;

    for (; (blocks < enoughBlocks || changes.load() < enoughChanges) && std::chrono::steady_clock::now() < deadline; ++blocks)
    {
        const auto block = blocks;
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
    EXPECT_GE (blocks, enoughBlocks);
    EXPECT_GE (changes.load(), enoughChanges);

    // Once the changes stop, the engine holds exactly the last value of every parameter: none
    // was lost or torn on its way across.
    EXPECT_EQ (TestSupport::engineMismatches (processor, processor), juce::String());
}
