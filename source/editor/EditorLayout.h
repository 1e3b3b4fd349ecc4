// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Parameters.h"

#include <juce_graphics/juce_graphics.h>

#include <array>

/** Where the editor's controls sit, in editor units. The panel picture is painted around these
    places (tools/panel draws it from this table), so a control that moves needs the picture
    drawn again. */
namespace EditorLayout
{
inline constexpr int width = 800, height = 400;

/** A knob's value text sits centred along the top of its bounds, at the slider's default size. */
inline constexpr int textBoxWidth = 80, textBoxHeight = 20;

enum class Kind
{
    largeKnob,
    smallKnob,
    gainField
};

struct Control
{
    const char* id; // the parameter it is bound to
    Kind kind;
    int x, y, w, h;
    bool showsUnit; // a knob whose value text ends in its parameter's unit
    float faceX, faceY, faceDiameter; // a knob's face in the picture, under the thumb's track

    juce::Rectangle<int> bounds() const { return { x, y, w, h }; }
    juce::Rectangle<int> textBox() const { return { x + (w - textBoxWidth) / 2, y, textBoxWidth, textBoxHeight }; }
    juce::Point<float> faceCentre() const { return { faceX, faceY }; }
    bool isKnob() const { return kind != Kind::gainField; }
};

/** Each parameter's control, in the parameter table's order, which is the order the editor adds
    and places them in. */
// clang-format off
inline constexpr std::array<Control, numParameters> controls { {
    // id      kind             x    y    w    h    unit   face x  face y  diameter
    { "noise",  Kind::largeKnob,  65,  82,  170, 170, true,  150.0f, 178.0f, 150.0f },
    { "tone",   Kind::smallKnob,  17,  271, 80,  80,  false, 56.0f,  321.0f, 56.0f },
    { "mix",    Kind::smallKnob,  205, 271, 80,  80,  true,  244.0f, 321.0f, 56.0f },
    { "freq",   Kind::largeKnob,  565, 82,  170, 170, false, 649.0f, 178.0f, 150.0f },
    { "width",  Kind::smallKnob,  516, 271, 80,  80,  false, 555.0f, 321.0f, 56.0f },
    { "peak",   Kind::smallKnob,  703, 271, 80,  80,  false, 743.0f, 321.0f, 56.0f },
    { "input",  Kind::gainField,  256, 175, 65,  20,  false, 0.0f,   0.0f,   0.0f },
    { "output", Kind::gainField,  480, 175, 65,  20,  false, 0.0f,   0.0f,   0.0f },
} };
// clang-format on
static_assert (ParameterChecks::inTableOrder (controls), "one control for each parameter, in the table's order");

/** The parameter that the control at `index` of `controls` is bound to. */
inline const char* parameterIDOf (std::size_t index) { return controls[index].id; }

inline const Control& controlFor (const juce::String& parameterID)
{
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (parameterID == parameterIDOf (i))
            return controls[i];
    jassertfalse;
    return controls.front();
}
} // namespace EditorLayout
