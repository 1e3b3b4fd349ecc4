/*
 * Gives the editor its starting size, 800 by 400 logical pixels.
 */
#include "PluginEditor.h"

LiftoraAudioProcessorEditor::LiftoraAudioProcessorEditor (LiftoraAudioProcessor& p)
    : AudioProcessorEditor (p)
{
    setSize (800, 400);
}

LiftoraAudioProcessorEditor::~LiftoraAudioProcessorEditor() = default;
