// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's editor: a control for every parameter, kept in step with it both ways, and a
// window that keeps its proportions.

#include "SyncEditor.h"
#include "SyncSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace SyncSupport;

// Parameter ids and test values are paired by index, so parameterIds() and awayFromDefaults() must
// keep one order. Each value has to differ from its default, or a control that never followed
// would still pass.
TEST (SyncEditor, EveryParameterHasAControlInStepWithIt)
{
    // Declared before the editor so that it is destroyed after it: a JUCE editor keeps a reference
    // to its processor.
    LiftoraSyncProcessor processor;
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<LiftoraSyncEditor*> (editor.get()), nullptr);

    const auto values = awayFromDefaults();
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* id = LiftoraSyncProcessor::parameterIds()[i];
        auto* parameter = processor.apvts.getParameter (id);
        SCOPED_TRACE (id);

        juce::Slider* knob = nullptr;
        juce::ComboBox* list = nullptr;
        for (auto* child : editor->getChildren())
            if (child->getName() == parameter->getName (32))
            {
                // A child with the right name but another type, such as a label, fails both casts
                // and leaves the pointers as they were.
                knob = knob != nullptr ? knob : dynamic_cast<juce::Slider*> (child);
                list = list != nullptr ? list : dynamic_cast<juce::ComboBox*> (child);
            }
        // On two bools != is an exclusive or, so neither and both fail alike. It has to be an
        // ASSERT, because the branches below dereference the list whenever the knob is null.
        ASSERT_TRUE ((knob != nullptr) != (list != nullptr)) << "one control per parameter";
        ASSERT_TRUE (knob == nullptr || knob->isVisible());

        // The host moves the parameter: the control shows it; the control moves: the parameter follows.
        setParameter (processor, id, values[i]);
        if (knob != nullptr)
        {
            EXPECT_FLOAT_EQ (static_cast<float> (knob->getValue()), values[i]);
            // The synchronous notification runs the listeners before setValue returns, so the
            // parameter can be read back below without a message loop. getDefaultValue() is in
            // 0..1 and has to be converted to the knob's units.
            knob->setValue (parameter->convertFrom0to1 (parameter->getDefaultValue()), juce::sendNotificationSync);
        }
        else
        {
            // A choice parameter's value is its index from zero, as the selected item index is, so
            // no offset is needed.
            EXPECT_EQ (list->getSelectedItemIndex(), static_cast<int> (values[i]));
            list->setSelectedItemIndex (static_cast<int> (parameter->convertFrom0to1 (parameter->getDefaultValue())), juce::sendNotificationSync);
        }
        EXPECT_FLOAT_EQ (parameterValue (processor, id), parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }
}

TEST (SyncEditor, ResizesKeepingItsProportions)
{
    LiftoraSyncProcessor processor;
    SongPlayHead head;
    // Quarter note 16 is half way through the default 8-bar rise, so the processor has a position
    // before the editor is made.
    head.position = playing (16.0);
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_TRUE (editor->isResizable());
    ASSERT_NE (editor->getConstrainer(), nullptr);

    // A host's window asks for a size; the editor takes the nearest of its proportions.
    auto bounds = juce::Rectangle<int> (0, 0, 1200, 500);
    // checkBounds changes the rectangle in place. The last two flags say that the bottom and right
    // edges are being dragged. The size asked for is 2.4 to 1.
    editor->getConstrainer()->checkBounds (bounds, editor->getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true), false, false, true, true);
    // Both sides are whole pixels, so the ratio can only be met within a small tolerance.
    EXPECT_NEAR (static_cast<double> (bounds.getWidth()) / bounds.getHeight(),
        static_cast<double> (LiftoraSyncEditor::baseWidth) / LiftoraSyncEditor::baseHeight,
        0.01);

    editor->setSize (bounds.getWidth(), bounds.getHeight());
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_EQ (image.getWidth(), bounds.getWidth());

    if (const auto* path = std::getenv ("LIFTORA_SYNC_SCREENSHOT"))
    {
        juce::FileOutputStream out { juce::File (path) };
        // JUCE opens an existing file at its end, so without the rewind and the truncation an
        // older picture would stay in front of the new one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}
