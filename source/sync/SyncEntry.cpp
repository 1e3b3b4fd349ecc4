// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncProcessor.h"

LiftoraSyncProcessor*& syncProcessorMadeLast() noexcept
{
    thread_local LiftoraSyncProcessor* made = nullptr;
    return made;
}

// What each format's wrapper calls to make the plug-in.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new LiftoraSyncProcessor();
    syncProcessorMadeLast() = processor;
    return processor;
}
