// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncEditor.h"

#include <cmath>

namespace
{
// Opaque ARGB colours, shared by the picture and the editor's look and feel. `accent` marks the
// song's place in the rise, and the status text when the rise cannot follow the song.
const juce::Colour panel (0xFF16181D), field (0xFF22252C), grid (0xFF353A44), white (0xFFFFFFFF), dim (0xFF9AA0AA),
    accent (0xFFFFB347);

constexpr double lowestHz = 20.0, highestHz = 20000.0;

/** Where a frequency stands on the picture's height, from 0 at its bottom to 1 at its top. */
double heightOf (double hz)
{
    // A logarithmic scale over three decades: 200 Hz gives log 10 / log 1000, a third of the way
    // up. The clamp comes first, so zero or a negative frequency cannot reach the logarithm and
    // the result stays within the plot.
    return std::log (juce::jlimit (lowestHz, highestHz, hz) / lowestHz) / std::log (highestHz / lowestHz);
}

/** A font of a height, as each JUCE version makes one without a deprecated constructor. */
juce::Font fontOfHeight (float height, bool bold = false)
{
    const auto style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (height, style));
#else
    return juce::Font (height, style);
#endif
}

juce::String hertzText (double hz)
{
    // The choice is made before rounding, so 999.7 reads "1000 Hz". From 1000 up, whole kilohertz
    // lose their decimals: 2000 reads "2 kHz", 1500 reads "1.50 kHz".
    if (hz < 1000.0)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    const auto wholeKilohertz = std::fmod (hz, 1000.0) == 0.0;
    return juce::String (hz / 1000.0, wholeKilohertz ? 0 : 2) + " kHz";
}
} // namespace

RisePicture::RisePicture (LiftoraSyncProcessor& p)
    : processor (p)
{
    startTimerHz (30);
}

// Builds the settings anew from the parameters' raw values, which are in the parameters' own
// units. getRawParameterValue returns null for an unknown identifier, so each one that
// setSyncSettings asks for must exist in `apvts`. The values are loaded one by one, so a shape
// read during a change may mix old and new.
RiseShape RisePicture::currentShape() const
{
    SyncSettings settings;
    setSyncSettings (settings, [this] (const char* id)
        { return processor.apvts.getRawParameterValue (id)->load(); });
    return settings.rise();
}

// Paints back to front: field, grid, curve, the song's place, status text. The shape is read once,
// so the grid and the curve agree within a repaint.
void RisePicture::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (field);
    g.fillRoundedRectangle (bounds, 6.0f);

    // The plot starts 64 pixels from the left, leaving room for the frequency labels, which span 8
    // to 60. The 28 pixels below hold the bar numbers, and those above hold the status text.
    const auto plot = bounds.reduced (28.0f).withTrimmedLeft (36.0f);
    const auto shape = currentShape();
    const auto xOf = [&plot] (double progress)
    { return plot.getX() + static_cast<float> (progress) * plot.getWidth(); };
    const auto yOf = [&plot] (double hz)
    { return plot.getBottom() - static_cast<float> (heightOf (hz)) * plot.getHeight(); };

    // The frequencies' grid and the rise's bars, numbered as the host numbers them.
    g.setFont (fontOfHeight (12.0f));
    for (const auto hz : { 100.0, 1000.0, 10000.0 })
    {
        g.setColour (grid);
        g.drawHorizontalLine (juce::roundToInt (yOf (hz)), plot.getX(), plot.getRight());
        g.setColour (dim);
        g.drawText (hertzText (hz), juce::Rectangle<float> (bounds.getX() + 8.0f, yOf (hz) - 8.0f, 52.0f, 16.0f), juce::Justification::centredLeft);
    }
    // About eight divisions at most lengths: 16 bars step by 2, 4 bars by 1. Below 8 bars the
    // division gives 0, and without the lower limit of 1 the loop would never end.
    const auto barStep = juce::jmax (1, shape.lengthBars / 8);
    // The end is included, so a rise of 8 bars from bar 1 is labelled 1 to 9, where 9 is the first
    // bar after it.
    for (int bar = 0; bar <= shape.lengthBars; bar += barStep)
    {
        const auto x = xOf (static_cast<double> (bar) / shape.lengthBars);
        g.setColour (grid);
        g.drawVerticalLine (juce::roundToInt (x), plot.getY(), plot.getBottom());
        g.setColour (dim);
        g.drawText (juce::String (shape.startBar + bar), juce::Rectangle<float> (x - 20.0f, plot.getBottom() + 4.0f, 40.0f, 16.0f), juce::Justification::centred);
    }

    // The curve, at the resolution of the picture.
    juce::Path curve;
    // One segment per pixel or so; the minimum of 2 also keeps the division below from dividing by
    // zero when the plot has no width.
    const auto points = juce::jmax (2, juce::roundToInt (plot.getWidth()));
    for (int i = 0; i <= points; ++i)
    {
        const auto progress = static_cast<double> (i) / points;
        // Progress within a rise stays below 1, so the frequency is taken just short of it, while
        // x still reaches the plot's right edge.
        const auto point = juce::Point<float> (xOf (progress), yOf (shape.frequencyAt (juce::jmin (progress, 0.999999))));
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }
    g.setColour (white);
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    // Where the song is, and the frequency there.
    const auto& display = processor.riser.display;
    // These are separate relaxed loads, so one repaint may combine values from different moments.
    // That is acceptable for a picture, but nothing here may rely on them matching.
    const auto status = static_cast<SyncStatus> (display.status.load (std::memory_order_relaxed));
    if (display.inside.load (std::memory_order_relaxed))
    {
        const double progress = display.progress;
        const double hz = display.frequency;
        const auto x = xOf (progress);
        g.setColour (accent);
        g.drawVerticalLine (juce::roundToInt (x), plot.getY(), plot.getBottom());
        // The dot's height comes from the frequency in `display`, not from the curve, so it can
        // stand off the line while a parameter changes.
        g.fillEllipse (x - 5.0f, yOf (hz) - 5.0f, 10.0f, 10.0f);
        // The label goes on the side with more room: left of the centre it starts 8 pixels after
        // the line, otherwise it ends 8 pixels before it.
        const auto onRight = x < plot.getCentreX();
        g.drawText (hertzText (hz), juce::Rectangle<float> (onRight ? x + 8.0f : x - 88.0f, yOf (hz) - 24.0f, 80.0f, 16.0f), onRight ? juce::Justification::centredLeft : juce::Justification::centredRight);
    }

    // What the host's song position says, brighter when the rise cannot follow it.
    const auto followsTheSong = status == SyncStatus::following || status == SyncStatus::barsFromSongStart;
    // A stopped transport gets the accent too, like a missing position or tempo.
    g.setColour (followsTheSong ? dim : accent);
    g.setFont (fontOfHeight (14.0f));
    g.drawText (syncStatusText (status), bounds.reduced (12.0f, 6.0f).removeFromTop (18.0f), juce::Justification::centredRight);
}

// Creates a name and either a list or a knob for each parameter, in the order of parameterIds(),
// which resized() relies on to place them.
LiftoraSyncEditor::LiftoraSyncEditor (LiftoraSyncProcessor& p)
    : AudioProcessorEditor (p),
      picture (p)
{
    lookAndFeel.setColour (juce::Slider::thumbColourId, white);
    lookAndFeel.setColour (juce::Slider::rotarySliderFillColourId, white);
    lookAndFeel.setColour (juce::Slider::rotarySliderOutlineColourId, grid);
    lookAndFeel.setColour (juce::Slider::textBoxTextColourId, white);
    lookAndFeel.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    lookAndFeel.setColour (juce::ComboBox::backgroundColourId, field);
    lookAndFeel.setColour (juce::ComboBox::textColourId, white);
    lookAndFeel.setColour (juce::ComboBox::outlineColourId, grid);
    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, field);
    lookAndFeel.setColour (juce::Label::textColourId, white);
    setLookAndFeel (&lookAndFeel);

    addAndMakeVisible (picture);

    for (const auto* id : LiftoraSyncProcessor::parameterIds())
    {
        auto control = std::make_unique<Control>();
        auto* parameter = p.apvts.getParameter (id);
        control->name.setText (parameter->getName (32), juce::dontSendNotification);
        control->name.setJustificationType (juce::Justification::centred);
        addAndMakeVisible (control->name);

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            control->list = std::make_unique<juce::ComboBox> (parameter->getName (32));
            control->list->addItemList (choice->choices, 1);
            addAndMakeVisible (*control->list);
            // The list must be filled before this: the attachment selects the item for the
            // parameter's current value as it is made, and works that out from the number of
            // items.
            control->listAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (p.apvts, id, *control->list);
        }
        else
        {
            control->knob = std::make_unique<juce::Slider> (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
            control->knob->setName (parameter->getName (32));
            addAndMakeVisible (*control->knob);
            // The attachment also gives the knob its range and text conversion from the parameter,
            // so none is set here.
            control->knobAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (p.apvts, id, *control->knob);
        }
        controls.push_back (std::move (control));
    }

    setResizable (true, true);
    setResizeLimits (baseWidth * 3 / 4, baseHeight * 3 / 4, baseWidth * 2, baseHeight * 2);
    if (auto* aspect = getConstrainer())
        aspect->setFixedAspectRatio (static_cast<double> (baseWidth) / baseHeight);
    // Comes last because it calls resized(), which lays out the controls made above.
    setSize (baseWidth, baseHeight);
}

LiftoraSyncEditor::~LiftoraSyncEditor()
{
    // The look and feel is a member and goes before the base class does, so the component must let
    // go of it first.
    setLookAndFeel (nullptr);
}

void LiftoraSyncEditor::paint (juce::Graphics& g)
{
    g.fillAll (panel);
    g.setColour (white);
    g.setFont (fontOfHeight (22.0f * static_cast<float> (getHeight()) / baseHeight, true));
    // resized() keeps the same twelfth of the height free for this title; change both together.
    g.drawText ("Liftora Sync", getLocalBounds().reduced (16, 8).removeFromTop (getHeight() / 12), juce::Justification::centredLeft);
}

// The scale comes from the height alone, which is enough because the aspect ratio is fixed. Rows
// are cut from the bottom up, and the picture takes what remains.
void LiftoraSyncEditor::resized()
{
    const auto scale = static_cast<float> (getHeight()) / baseHeight;
    auto area = getLocalBounds().reduced (juce::roundToInt (12.0f * scale));
    area.removeFromTop (getHeight() / 12);

    // Sync's own controls in the first row, under the picture; the shared ones below them.
    const auto rowHeight = juce::roundToInt (92.0f * scale);
    auto sharedRow = area.removeFromBottom (rowHeight);
    auto ownRow = area.removeFromBottom (rowHeight);
    picture.setBounds (area.reduced (0, juce::roundToInt (4.0f * scale)));

    // The first syncSharedRows.size() controls go in the shared row and the rest in Sync's own, so
    // parameterIds() must list the shared ones first.
    const auto shared = static_cast<int> (syncSharedRows.size());
    for (int i = 0; i < static_cast<int> (controls.size()); ++i)
    {
        auto& row = i < shared ? sharedRow : ownRow;
        const auto inRow = i < shared ? shared : static_cast<int> (controls.size()) - shared;
        const auto index = i < shared ? i : i - shared;
        // Multiplying before dividing keeps rounding from adding up: three cells in 100 pixels
        // start at 0, 33 and 66.
        auto cell = row.withX (row.getX() + row.getWidth() * index / inRow).withWidth (row.getWidth() / inRow).reduced (juce::roundToInt (4.0f * scale), 0);

        auto& control = *controls[static_cast<size_t> (i)];
        control.name.setFont (fontOfHeight (13.0f * scale));
        control.name.setBounds (cell.removeFromTop (juce::roundToInt (18.0f * scale)));
        // The constructor makes exactly one of the two, so without a knob there is a list.
        if (control.knob != nullptr)
        {
            control.knob->setTextBoxStyle (juce::Slider::TextBoxBelow, false, cell.getWidth(), juce::roundToInt (18.0f * scale));
            control.knob->setBounds (cell);
        }
        else
        {
            control.list->setBounds (cell.withSizeKeepingCentre (cell.getWidth(), juce::roundToInt (26.0f * scale)));
        }
    }
}
