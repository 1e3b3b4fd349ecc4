// SPDX-License-Identifier: GPL-3.0-or-later
// Hands arbitrary bytes to setStateInformation, as a host restoring a damaged or foreign project
// would, and checks what must hold whatever the bytes were.

#include "../support/TestSupport.h"
#include "PluginProcessor.h"

#include <cstdio>
#include <cstdlib>

using namespace TestSupport;

namespace
{
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer: %s\n", what);
        std::abort();
    }
}

void requireParametersInRange (LiftoraAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto& range = ranged.getNormalisableRange();
        const auto value = processor.apvts.getRawParameterValue (ranged.paramID)->load();

        // Written so that NaN fails as well.
        require (value >= range.start && value <= range.end, "a parameter left its range");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Parameter trees start a timer, which expects JUCE's message manager. It is never shut down:
    // at exit JUCE's own statics may already be gone, and libFuzzer may exit from anywhere.
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
        return -1;

    LiftoraAudioProcessor processor;
    processor.setStateInformation (data, static_cast<int> (size));
    requireParametersInRange (processor);

    const auto first = save (processor);
    restore (processor, first);
    requireParametersInRange (processor);
    require (save (processor) == first, "save, restore, save changed the bytes");

    // A saved block reproduces itself in any other instance as well.
    LiftoraAudioProcessor other;
    restore (other, first);
    require (save (other) == first, "a saved block restored elsewhere saved differently");

    return 0;
}
