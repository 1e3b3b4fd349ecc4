#pragma once

#include "PluginProcessor.h"

class LiftoraAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit LiftoraAudioProcessorEditor (LiftoraAudioProcessor& p);
    ~LiftoraAudioProcessorEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiftoraAudioProcessorEditor)
};
