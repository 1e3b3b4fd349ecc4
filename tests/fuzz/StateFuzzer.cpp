// SPDX-License-Identifier: GPL-3.0-or-later
// Hands arbitrary bytes to setStateInformation of both plug-ins, Liftora and Liftora Sync, as a
// host restoring a damaged or foreign project would, and checks what must hold whatever the bytes
// were. Both read the block through the same reader, each with its own root element and
// parameters; one target for both keeps every input in play for each.

#include "../support/TestSupport.h"
#include "PluginProcessor.h"
#include "SyncProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace TestSupport;

namespace
{
void require (bool condition, const char* plugin, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "state fuzzer, %s: %s\n", plugin, what);
        std::abort();
    }
}

/** Every parameter's value in host order, each checked: inside its range (NaN fails too), and a
    choice's or a count's a whole number. */
template <typename Processor>
std::vector<float> checkedValues (Processor& processor, const char* plugin)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto& range = ranged.getNormalisableRange();
        const auto value = processor.apvts.getRawParameterValue (ranged.paramID)->load();

        require (value >= range.start && value <= range.end, plugin, "a parameter left its range");

        if (dynamic_cast<const juce::AudioParameterChoice*> (&ranged) != nullptr || dynamic_cast<const juce::AudioParameterInt*> (&ranged) != nullptr)
            require (value == std::round (value), plugin, "a choice or a whole number between its steps");

        values.push_back (value);
    }

    return values;
}

/** Restores the input into `processor` and returns the block it then saves, which must restore to
    the same bytes in it and in any other instance. */
template <typename Processor>
juce::MemoryBlock restoreInput (Processor& processor, const uint8_t* data, size_t size, const char* plugin)
{
    processor.setStateInformation (data, static_cast<int> (size));
    checkedValues (processor, plugin);

    const auto first = save (processor);
    restore (processor, first);
    checkedValues (processor, plugin);
    require (save (processor) == first, plugin, "save, restore, save changed the bytes");

    Processor other;
    restore (other, first);
    require (save (other) == first, plugin, "a saved block restored elsewhere saved differently");

    return first;
}

/** A block the other plug-in saved is never taken: neither read as a state nor restored. */
template <typename Processor>
void requireRefused (Processor& processor, const juce::MemoryBlock& foreign, const char* plugin)
{
    const auto values = checkedValues (processor, plugin);
    const auto before = save (processor);

    require (! processor.readState (foreign.getData(), static_cast<int> (foreign.getSize())).isValid(), plugin, "read the other plug-in's saved block as its own");

    restore (processor, foreign);
    require (checkedValues (processor, plugin) == values && save (processor) == before, plugin, "took the other plug-in's saved block");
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

    LiftoraAudioProcessor liftora;
    const auto liftoraSaved = restoreInput (liftora, data, size, "Liftora");

    LiftoraSyncProcessor sync;
    const auto syncSaved = restoreInput (sync, data, size, "Liftora Sync");

    // Each holds what the input made of it, often not its defaults, so a wrongly taken block shows.
    requireRefused (sync, liftoraSaved, "Liftora Sync");
    requireRefused (liftora, syncSaved, "Liftora");

    return 0;
}
