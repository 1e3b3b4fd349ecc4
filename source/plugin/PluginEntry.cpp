// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"

// What each format's wrapper calls to make the plug-in: the one function of the formats' shared
// code, so that programs which make a processor themselves link none of the formats.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LiftoraAudioProcessor();
}
