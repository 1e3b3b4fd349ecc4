// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncProcessor.h"

// What each format's wrapper calls to make the plug-in.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LiftoraSyncProcessor();
}
