// SPDX-License-Identifier: GPL-3.0-or-later
// Run only under valgrind, by ctest, to show that the editor's valgrind run still fails on a leak in
// our own code: the JUCE reports its suppressions silence must not hide one of ours.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr int plantedBytes = 4242; // the size valgrind must report lost, and nothing else

// volatile, so the optimiser can neither drop the allocation nor keep the pointer somewhere
// valgrind would still find it.
char* volatile planted = nullptr;

void plantLeak()
{
    planted = new char[plantedBytes];
    planted[0] = 1;
    planted = nullptr;
}
} // namespace

TEST (PlantedLeak, AfterTheEditorOpensAndCloses)
{
    LiftoraAudioProcessor processor;

    // The same editor traffic as the real valgrind test, so every suppressed report turns up here too.
    for (int i = 0; i < 2; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> opened (processor.createEditorIfNeeded());
        ASSERT_NE (opened, nullptr);
        opened->createComponentSnapshot (opened->getLocalBounds());
    }

    plantLeak();
}
