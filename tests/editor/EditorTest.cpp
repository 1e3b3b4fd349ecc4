// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorLayout.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <thread>

// One step of JUCE's message loop, declared as JUCE's own plug-in wrappers declare it (JUCE 8 moved
// it into its detail namespace).
#if JUCE_MAJOR_VERSION >= 8
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using juce::detail::dispatchNextMessageOnSystemQueue;
#else
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
using juce::dispatchNextMessageOnSystemQueue;
#endif

namespace
{
// The editor's children in the order it adds them: the six knobs, then the two gain fields.
enum Control
{
    noise,
    tone,
    mix,
    freq,
    width,
    peak,
    input,
    output
};

struct Knob
{
    Control control;
    const char* parameterID;
    juce::Rectangle<int> bounds;
    const char* defaultText;
    juce::Point<float> faceCentre;
    float faceDiameter;
    juce::Colour face;
    float thumbTrackRadius;
};

const juce::Colour largeFace (33, 187, 62);
const juce::Colour smallFace (0, 109, 31);

/** A knob where the editor places it, with what the test expects of it there. */
Knob placedKnob (Control control, const char* parameterID, const char* defaultText, float thumbTrackRadius)
{
    const auto& place = EditorLayout::controlFor (parameterID);
    return { control, parameterID, place.bounds(), defaultText, place.faceCentre(), place.faceDiameter, place.kind == EditorLayout::Kind::largeKnob ? largeFace : smallFace, thumbTrackRadius };
}

const Knob knobs[] {
    placedKnob (noise, "noise", "-6.00 dB", 61.0f),
    placedKnob (tone, "tone", "W", 16.0f),
    placedKnob (mix, "mix", "50.00 %", 16.0f),
    placedKnob (freq, "freq", "800.00", 61.0f),
    placedKnob (width, "width", "1.00", 16.0f),
    placedKnob (peak, "peak", "0", 16.0f),
};

const juce::Rectangle<int> inputBounds = EditorLayout::controlFor ("input").bounds();
const juce::Rectangle<int> outputBounds = EditorLayout::controlFor ("output").bounds();

bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
           && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
           && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

std::string describe (juce::Colour c)
{
    return juce::String::formatted ("RGB %d,%d,%d", c.getRed(), c.getGreen(), c.getBlue()).toStdString();
}

juce::Image panelPicture()
{
    return juce::ImageFileFormat::loadFrom (BinaryData::background_png, static_cast<size_t> (BinaryData::background_pngSize));
}

juce::RangedAudioParameter& parameter (LiftoraAudioProcessor& processor, const juce::String& id)
{
    return *processor.apvts.getParameter (id);
}

float valueOf (LiftoraAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void setGain (LiftoraAudioProcessor& processor, const juce::String& id, float gainDb)
{
    auto& gain = parameter (processor, id);
    gain.setValueNotifyingHost (gain.convertTo0to1 (gainDb));
}

/** Delivers every message posted so far, as a host's message loop would, and returns. */
void deliverMessages()
{
    while (dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** What a host hears of one parameter: its changes and the gestures around them. */
class HostRecord : public juce::AudioProcessorListener
{
public:
    HostRecord (juce::AudioProcessor& processorToWatch, int parameterIndexToWatch)
        : processor (processorToWatch),
          index (parameterIndexToWatch)
    {
        processor.addListener (this);
    }

    ~HostRecord() override { processor.removeListener (this); }

    std::string events;

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override { note (parameterIndex, "change "); }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override { note (parameterIndex, "begin "); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override { note (parameterIndex, "end "); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void note (int parameterIndex, const char* what)
    {
        if (parameterIndex == index)
            events += what;
    }

    juce::AudioProcessor& processor;
    int index;
};

/** Runs `change` on a thread of its own, as a host's audio thread would, until it is done. */
void onAnotherThread (const std::function<void()>& change)
{
    std::thread (change).join();
}

class EditorTest : public ::testing::Test
{
protected:
    void openEditor() { editor = std::make_unique<LiftoraAudioProcessorEditor> (processor); }

    juce::Slider& slider (Control control) { return dynamic_cast<juce::Slider&> (*editor->getChildComponent (control)); }
    juce::Label& label (Control control) { return dynamic_cast<juce::Label&> (*editor->getChildComponent (control)); }

    static juce::String textBoxText (juce::Slider& knob)
    {
        for (auto* child : knob.getChildren())
            if (auto* box = dynamic_cast<juce::Label*> (child))
                return box->getText();

        return "(no text box)";
    }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    /** Types into a gain field, then leaves it committing (Return) or discarding (Escape) the
        edit. Nothing else is sent to the field's text editor, which reports those keys through the
        message loop. */
    void type (Control control, const juce::String& text, bool commit = true)
    {
        auto& field = label (control);
        field.showEditor();
        auto* textEditor = field.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        textEditor->setText (text, false);
        endEdit (field, commit);
    }

    static void endEdit (juce::Label& field, bool commit)
    {
        auto* textEditor = field.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        textEditor->keyPressed (juce::KeyPress (commit ? juce::KeyPress::returnKey : juce::KeyPress::escapeKey));
        deliverMessages();
    }

    LiftoraAudioProcessor processor;
    std::unique_ptr<LiftoraAudioProcessorEditor> editor;
};

TEST_F (EditorTest, ControlsSitAtTheirPlacesAndShowTheDefaults)
{
    openEditor();
    ASSERT_EQ (editor->getNumChildComponents(), 8);
    EXPECT_EQ (editor->getWidth(), 800);
    EXPECT_EQ (editor->getHeight(), 400);
    EXPECT_FALSE (editor->isResizable());

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (std::string (knob.parameterID));
        auto& s = slider (knob.control);
        const auto& range = parameter (processor, knob.parameterID).getNormalisableRange();
        EXPECT_EQ (s.getBounds(), knob.bounds);
        EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxAbove);
        EXPECT_TRUE (s.isTextBoxEditable());
        EXPECT_DOUBLE_EQ (s.getMinimum(), range.start);
        EXPECT_DOUBLE_EQ (s.getMaximum(), range.end);
        EXPECT_EQ (textBoxText (s), knob.defaultText);
    }

    EXPECT_EQ (label (input).getBounds(), inputBounds);
    EXPECT_EQ (label (output).getBounds(), outputBounds);

    for (const auto control : { input, output })
    {
        auto& field = label (control);
        EXPECT_EQ (field.getText(), "0.00 dB");

        // One click opens the field; leaving it by clicking elsewhere keeps the edit.
        EXPECT_TRUE (field.isEditableOnSingleClick());
        EXPECT_FALSE (field.isEditableOnDoubleClick());
        EXPECT_FALSE (field.doesLossOfFocusDiscardChanges());
    }

    // The host cannot resize the panel, and nothing moves if it is asked to.
    editor->setSize (1000, 600);

    for (const auto& knob : knobs)
        EXPECT_EQ (slider (knob.control).getBounds(), knob.bounds);

    EXPECT_EQ (label (input).getBounds(), inputBounds);
}

TEST (EditorGainText, TwoDecimalsAndNeverANegativeZero)
{
    const std::pair<float, const char*> cases[] {
        { 0.0f, "0.00 dB" },
        { -3.5f, "-3.50 dB" },
        { 6.0f, "6.00 dB" },
        { -0.004f, "0.00 dB" },
        { 0.004f, "0.00 dB" },
        { -0.006f, "-0.01 dB" },
        { 24.0f, "24.00 dB" },
        { -24.0f, "-24.00 dB" },
    };

    for (const auto& [gain, text] : cases)
        EXPECT_EQ (LiftoraAudioProcessorEditor::formatGainText (gain), text) << gain;
}

// Hosts on 150 % and 200 % displays draw the editor scaled; the panel then comes from the picture
// at its full size, so that it is as sharp as the display allows, never a smaller copy made larger.
TEST_F (EditorTest, PanelShowsThroughTheControlsAtEveryDisplayScale)
{
    openEditor();
    const auto picture = panelPicture();
    ASSERT_TRUE (picture.isValid());

    struct Case
    {
        float scale;
        double largestMeanDifference; // in levels, over the panel wherever no control draws
        double smallestShareExact;    // of those pixels, the share within one level
    };

    // Drawn from a half-size copy, the panel at 1.5x is 1.6 levels off on average with 86 % of its
    // pixels within one level, at 2x 2.5 levels and 66 %; drawn as it should be, at every scale
    // here, less than a level off with all of its pixels within one.
    for (const auto& [scale, largestMeanDifference, smallestShareExact] : { Case { 1.0f, 0.5, 0.98 }, Case { 1.5f, 1.0, 0.95 }, Case { 2.0f, 0.5, 0.98 } })
    {
        SCOPED_TRACE (scale);
        const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, scale);
        const auto width = juce::roundToInt (static_cast<float> (editor->getWidth()) * scale);
        const auto height = juce::roundToInt (static_cast<float> (editor->getHeight()) * scale);
        ASSERT_EQ (shot.getWidth(), width);
        ASSERT_EQ (shot.getHeight(), height);
        const auto expected = width == picture.getWidth() ? picture : picture.rescaled (width, height, juce::Graphics::highResamplingQuality);

        juce::RectangleList<int> free { editor->getLocalBounds() };

        for (auto* child : editor->getChildren())
            free.subtract (child->getBounds());

        double difference = 0.0;
        int pixels = 0, exact = 0;

        for (const auto& area : free)
        {
            const auto scaled = area.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer().reduced (1);

            for (int y = scaled.getY(); y < scaled.getBottom(); y += 2)
                for (int x = scaled.getX(); x < scaled.getRight(); x += 2)
                {
                    const auto a = shot.getPixelAt (x, y);
                    const auto b = expected.getPixelAt (x, y);
                    difference += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue());
                    exact += near (a, b, 1) ? 1 : 0;
                    ++pixels;
                }
        }

        ASSERT_GT (pixels, 50000 * scale * scale);
        const auto meanDifference = difference / (3.0 * pixels);
        const auto shareExact = exact / static_cast<double> (pixels);
        EXPECT_LT (meanDifference, largestMeanDifference);
        EXPECT_GE (shareExact, smallestShareExact);
        std::cout << "panel at " << scale << "x: mean difference " << meanDifference << " levels, " << shareExact * 100.0 << " % within one level\n";

        // The knobs are transparent apart from their text and thumb: the faces show through them.
        for (const auto& knob : knobs)
            EXPECT_TRUE (near (shot.getPixelAt (juce::roundToInt (knob.faceCentre.x * scale), juce::roundToInt (knob.faceCentre.y * scale)), knob.face, 12))
                << std::string (knob.parameterID);
    }
}

TEST_F (EditorTest, ThumbDotLiesOnItsFaceAtMinimumDefaultAndMaximum)
{
    openEditor();

    for (const auto& knob : knobs)
    {
        auto& param = parameter (processor, knob.parameterID);
        const auto bounds = knob.bounds.toFloat();

        // The knob fills the slider below its 20 px text box.
        const juce::Point<float> knobCentre (bounds.getCentreX(), bounds.getY() + 20.0f + (bounds.getHeight() - 20.0f) * 0.5f);

        for (const auto position : { 0.0f, param.getDefaultValue(), 1.0f })
        {
            SCOPED_TRACE (std::string (knob.parameterID) + " at " + std::to_string (position));
            param.setValueNotifyingHost (position);
            const auto shot = snapshot();

            // Seven o'clock at the minimum, clockwise to five o'clock at the maximum.
            const auto angle = juce::MathConstants<float>::pi * (1.2f + 1.6f * param.getValue());
            const juce::Point<float> outwards (std::sin (angle), -std::cos (angle));
            const juce::Point<float> along (-outwards.y, outwards.x);
            const auto thumb = knobCentre + outwards * knob.thumbTrackRadius;
            const auto pixel = [&shot] (juce::Point<float> p)
            { return shot.getPixelAt (static_cast<int> (std::floor (p.x)), static_cast<int> (std::floor (p.y))); };

            EXPECT_TRUE (near (pixel (thumb), juce::Colours::white, 8)) << describe (pixel (thumb));

            // Beside the dot and towards the knob's centre lies the bare face: no arc is drawn.
            for (const auto beside : { thumb + along * 11.0f, thumb - along * 11.0f, thumb - outwards * 11.0f })
                EXPECT_TRUE (near (pixel (beside), knob.face, 12)) << describe (pixel (beside));

            // The dot's outer edge (radius 8) is still on the painted face.
            EXPECT_LT ((thumb + outwards * 8.0f).getDistanceFrom (knob.faceCentre), knob.faceDiameter * 0.5f - 1.0f);
        }

        param.setValueNotifyingHost (param.getDefaultValue());
    }
}

TEST_F (EditorTest, GainFieldWritesWhatTheParameterTakesAndShowsIt)
{
    struct Case
    {
        const char* typed;
        float value;
        const char* shown;
    };

    const Case cases[] {
        { "6", 6.0f, "6.00 dB" },
        { "6 dB", 6.0f, "6.00 dB" },
        { "-30", -24.0f, "-24.00 dB" },
        { "100", 24.0f, "24.00 dB" },
        { "3.456", 3.46f, "3.46 dB" },
        { "abc", 0.0f, "0.00 dB" },
        { "nan", 0.0f, "0.00 dB" },
    };

    for (const auto control : { input, output })
    {
        const auto& id = control == input ? inputID : outputID;
        const auto& otherID = control == input ? outputID : inputID;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (id.toStdString() + " typed " + c.typed);

            // Start away from every expected result so that a write that never happens shows.
            editor.reset();
            setGain (processor, id, -1.5f);
            setGain (processor, otherID, -1.5f);
            openEditor();
            ASSERT_EQ (label (control).getText(), "-1.50 dB");

            const HostRecord host (processor, parameter (processor, id).getParameterIndex());
            type (control, c.typed);

            // A single value change, with no gesture around it.
            EXPECT_EQ (host.events, "change ");
            EXPECT_NEAR (valueOf (processor, id), c.value, 1.0e-4f);
            EXPECT_EQ (static_cast<float> (processor.engine.inputDb), valueOf (processor, inputID));
            EXPECT_EQ (static_cast<float> (processor.engine.outputDb), valueOf (processor, outputID));
            EXPECT_EQ (label (control).getText(), c.shown);
            EXPECT_FLOAT_EQ (valueOf (processor, otherID), -1.5f);
        }
    }
}

TEST_F (EditorTest, EscapeDiscardsTheEditAndWritesNothing)
{
    setGain (processor, inputID, 2.0f);
    openEditor();

    type (input, "12", false);

    EXPECT_FLOAT_EQ (valueOf (processor, inputID), 2.0f);
    EXPECT_EQ (label (input).getText(), "2.00 dB");
    EXPECT_EQ (label (input).getCurrentTextEditor(), nullptr);
}

// Hosts change parameters from their message thread or their audio thread (an LV2 host applies
// a preset's values as port values there); the fields show what is in force once the message
// loop has run, as the knobs do.
TEST_F (EditorTest, GainFieldsFollowTheirParametersWhateverChangesThem)
{
    LiftoraAudioProcessor other;
    setGain (other, inputID, -3.5f);
    setGain (other, outputID, 18.0f);
    juce::MemoryBlock savedState;
    other.getStateInformation (savedState);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        const char* input;
        const char* output;
    };

    const Case cases[] {
        { "Pink Lift on the audio thread", [this]
            { onAnotherThread ([this]
                  { processor.applyPreset (*findPreset ("Pink Lift")); }); },
            "0.00 dB",
            "12.00 dB" },
        { "Peak Scream on the message thread", [this]
            { processor.applyPreset (*findPreset ("Peak Scream")); },
            "0.00 dB",
            "-12.00 dB" },
        { "automation on the audio thread", [this]
            { onAnotherThread ([this]
                  { setGain (processor, inputID, 5.0f); setGain (processor, outputID, -7.25f); }); },
            "5.00 dB",
            "-7.25 dB" },
        { "automation on the message thread", [this]
            { setGain (processor, inputID, 24.0f); setGain (processor, outputID, -24.0f); },
            "24.00 dB",
            "-24.00 dB" },
        { "a restored state", [&]
            { processor.setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize())); },
            "-3.50 dB",
            "18.00 dB" },
        { "a reset to the defaults", [this]
            {
        for (const auto& info : parameterTable)
            parameter (processor, info.id).setValueNotifyingHost (parameter (processor, info.id).getDefaultValue());
         },
            "0.00 dB",
            "0.00 dB" },
        };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // Start away from every expected result, with the editor open.
        editor.reset();
        setGain (processor, inputID, -1.5f);
        setGain (processor, outputID, -1.5f);
        openEditor();
        ASSERT_EQ (label (input).getText(), "-1.50 dB");
        ASSERT_EQ (label (output).getText(), "-1.50 dB");

        c.change();
        deliverMessages();

        EXPECT_EQ (label (input).getText(), c.input);
        EXPECT_EQ (label (output).getText(), c.output);
    }
}

TEST_F (EditorTest, AGainBeingTypedIsLeftAloneAndTheEditEndsOnTheValueInForce)
{
    struct Case
    {
        const char* what;
        const char* typed; // nullptr: the text shown when the field opened, left as it is
        bool commit;
        float value;
        const char* shown;
    };

    const Case cases[] {
        { "typed and committed", "7", true, 7.0f, "7.00 dB" },
        { "typed and dropped", "7", false, 5.0f, "5.00 dB" },
        { "left as it opened", nullptr, true, 5.0f, "5.00 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor.reset();
        setGain (processor, inputID, 0.0f);
        setGain (processor, outputID, 0.0f);
        openEditor();

        auto& field = label (input);
        field.showEditor();
        auto* textEditor = field.getCurrentTextEditor();
        ASSERT_NE (textEditor, nullptr);
        const auto typed = c.typed != nullptr ? juce::String (c.typed) : textEditor->getText();
        textEditor->setText (typed, false);

        // Automation moves both gains while the field is open, from either thread.
        setGain (processor, inputID, 4.0f);
        onAnotherThread ([this]
            { setGain (processor, inputID, 5.0f); setGain (processor, outputID, -4.0f); });
        deliverMessages();

        EXPECT_EQ (field.getCurrentTextEditor(), textEditor);
        EXPECT_EQ (textEditor->getText(), typed);
        EXPECT_EQ (label (output).getText(), "-4.00 dB");

        endEdit (field, c.commit);

        EXPECT_EQ (field.getCurrentTextEditor(), nullptr);
        EXPECT_FLOAT_EQ (valueOf (processor, inputID), c.value);
        EXPECT_EQ (field.getText(), c.shown);
    }
}

TEST_F (EditorTest, DoubleClickReturnsEachKnobToItsParameterDefault)
{
    openEditor();

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (std::string (knob.parameterID));
        auto& param = parameter (processor, knob.parameterID);
        const auto defaultValue = param.convertFrom0to1 (param.getDefaultValue());
        auto& s = slider (knob.control);

        EXPECT_TRUE (s.isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ (s.getDoubleClickReturnValue(), defaultValue);

        param.setValueNotifyingHost (0.9f);
        ASSERT_NE (valueOf (processor, knob.parameterID), defaultValue);

        const auto centre = s.getLocalBounds().getCentre().toFloat();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &s, &s, now, centre, now, 2, false);
        s.mouseDoubleClick (doubleClick);

        EXPECT_FLOAT_EQ (valueOf (processor, knob.parameterID), defaultValue);
    }
}

// Also run under valgrind by ctest, which fails it on any leak or use of freed memory.
TEST_F (EditorTest, OpeningAndClosingManyTimesLeavesTheProcessorWorking)
{
    for (int i = 0; i < 20; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> opened (processor.createEditorIfNeeded());
        ASSERT_EQ (processor.getActiveEditor(), opened.get());
        opened->createComponentSnapshot (opened->getLocalBounds());
        opened.reset();
        ASSERT_EQ (processor.getActiveEditor(), nullptr);
    }

    // The processor outlives its editors: its parameters still work with no knob attached.
    auto& level = parameter (processor, noiseID);
    level.setValueNotifyingHost (level.convertTo0to1 (-12.0f));
    EXPECT_FLOAT_EQ (static_cast<float> (processor.engine.noiseDb), -12.0f);

    // The knob colours the editor set stay on the shared look-and-feel after it has gone.
    auto& shared = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_EQ (shared.findColour (juce::Slider::thumbColourId), juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (shared.findColour (juce::Slider::rotarySliderOutlineColourId), juce::Colour (0x00FFFFFF));
    EXPECT_EQ (shared.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (0x00FFFFFF));
}

TEST (PanelPicture, IsAnOpaqueRgbPngTwiceTheEditorSize)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::background_png);
    ASSERT_GT (BinaryData::background_pngSize, 33);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes) + 1, 3), "PNG");
    EXPECT_EQ (bytes[24], 8); // bits per channel
    EXPECT_EQ (bytes[25], 2); // colour type: RGB, no alpha
    EXPECT_EQ (bytes[28], 0); // not interlaced

    const auto picture = panelPicture();
    EXPECT_EQ (picture.getWidth(), 1600);
    EXPECT_EQ (picture.getHeight(), 800);
}

TEST (PanelPicture, FacesAndClearTextAreasFollowTheLayout)
{
    const auto picture = panelPicture();
    const auto at = [&picture] (juce::Point<float> editorPoint)
    { return picture.getPixelAt (static_cast<int> (std::floor (editorPoint.x * 2.0f)), static_cast<int> (std::floor (editorPoint.y * 2.0f))); };
    const auto whiteness = [] (juce::Colour c)
    { return std::min ({ c.getRed(), c.getGreen(), c.getBlue() }); };

    for (const auto& knob : knobs)
    {
        SCOPED_TRACE (std::string (knob.parameterID));
        const auto radius = knob.faceDiameter * 0.5f;

        for (int i = 0; i < 12; ++i)
        {
            const auto angle = juce::MathConstants<float>::twoPi * static_cast<float> (i) / 12.0f;
            const juce::Point<float> direction (std::sin (angle), -std::cos (angle));

            EXPECT_TRUE (near (at (knob.faceCentre + direction * (radius - 2.5f)), knob.face, 6));
            const auto ring = std::max ({ whiteness (at (knob.faceCentre + direction * (radius - 0.75f))),
                whiteness (at (knob.faceCentre + direction * (radius - 0.5f))),
                whiteness (at (knob.faceCentre + direction * (radius - 0.25f))) });
            EXPECT_GT (ring, 150) << "no white ring at the face's edge";
            EXPECT_FALSE (near (at (knob.faceCentre + direction * (radius + 2.5f)), knob.face, 40)) << "face too large";
        }

        // The value text is drawn over the panel here: it must stay dark and empty.
        const auto textBox = EditorLayout::controlFor (knob.parameterID).textBox();

        for (int y = textBox.getY(); y < textBox.getBottom(); ++y)
            for (int x = textBox.getX(); x < textBox.getRight(); ++x)
                ASSERT_LT (picture.getPixelAt (x * 2, y * 2).getBrightness(), 0.3f) << x << "," << y;
    }
}
} // namespace
