// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SyncProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** The rise over its bars: the curve the settings give, the play position and the frequency
    there, and what the host's song position says (the status text). */
class RisePicture final : public juce::Component,
                          private juce::Timer
{
public:
    explicit RisePicture (LiftoraSyncProcessor& processor);

    void paint (juce::Graphics& g) override;

    /** The rise the parameters describe now, whether or not the host is processing. */
    RiseShape currentShape() const;

private:
    void timerCallback() override { repaint(); }

    LiftoraSyncProcessor& processor;
};

/** Liftora Sync's editor: Liftora's look (a dark panel, white text), the picture of the rise, and
    a control for every parameter, Sync's own in the first row and the shared ones in the second.
    Resizable, keeping its proportions. */
class LiftoraSyncEditor final : public juce::AudioProcessorEditor
{
public:
    explicit LiftoraSyncEditor (LiftoraSyncProcessor& processor);
    ~LiftoraSyncEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int baseWidth = 760, baseHeight = 460;

private:
    /** One parameter's control with its name above it: a list for a choice, else a knob. */
    struct Control
    {
        juce::Label name;
        std::unique_ptr<juce::Slider> knob;
        std::unique_ptr<juce::ComboBox> list;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> knobAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> listAttachment;
    };

    juce::LookAndFeel_V4 lookAndFeel;
    RisePicture picture;
    std::vector<std::unique_ptr<Control>> controls; // in host order

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiftoraSyncEditor)
};
