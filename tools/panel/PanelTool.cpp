// SPDX-License-Identifier: GPL-3.0-or-later
// Draws the editor's panel picture (1600 x 800, RGB, no alpha) and renders the editor over it for
// the README, and renders Liftora Sync's editor part way through a rise for the manual. Every place
// below is in editor units (800 x 400); the picture is drawn at twice that.
// The text needs the DejaVu fonts (Debian: fonts-dejavu-core, fonts-dejavu-extra).
// Text is shaped differently from one JUCE version to the next, so the committed pictures are drawn
// with one version only (drawnWith below); the tool refuses another unless told --any-juce.

#include "EditorLayout.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "SyncEditor.h"
#include "SyncProcessor.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using juce::Colour;
using juce::Point;
using juce::Rectangle;

constexpr float scale = 2.0f;
const auto toPicture = juce::AffineTransform::scale (scale);

const Colour edgeColour (4, 1, 17);
const Colour centreGrey (55, 56, 60);
const Colour largeFace (33, 187, 62);
const Colour smallFace (0, 109, 31);
const Colour accent (64, 226, 98);
const Colour mint (170, 255, 190);
const Colour quietText (138, 140, 152);

struct Knob
{
    Point<float> centre;
    float diameter;
    Colour face;
    Rectangle<float> textBox; // where the knob's value text sits: nothing may be painted there
};

/** The knobs as the editor places them, the large ones first (the order they are painted in). */
const std::vector<Knob> knobs = []
{
    std::vector<Knob> list;
    for (const auto kind : { EditorLayout::Kind::largeKnob, EditorLayout::Kind::smallKnob })
        for (const auto& control : EditorLayout::controls)
            if (control.kind == kind)
                list.push_back ({ control.faceCentre(), control.faceDiameter, kind == EditorLayout::Kind::largeKnob ? largeFace : smallFace, control.textBox().toFloat() });
    return list;
}();

// The editor's gain fields sit here; their captions go just below them.
const Rectangle<float> gainFields[] { EditorLayout::controlFor ("input").bounds().toFloat(),
    EditorLayout::controlFor ("output").bounds().toFloat() };

const Rectangle<float> screen { 272.0f, 68.0f, 256.0f, 96.0f };

/** JUCE 8 describes a font through FontOptions and deprecates the constructor JUCE 7 has instead;
    neither version has the other's, so the choice is made here and nowhere else. */
juce::Font makeFont (const juce::String& family, const juce::String& style, float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (family, style, height));
#else
    return juce::Font (family, style, height);
#endif
}

juce::Font boldFont (float height) { return makeFont ("DejaVu Sans", "Bold", height); }
juce::Font condensedFont (float height) { return makeFont ("DejaVu Sans", "Condensed Bold", height); }

/** The outline of a line of capitals, glyph by glyph, with extra space between the letters. */
juce::Path lettersPath (const juce::Font& font, const juce::String& text, float spacing)
{
    juce::Path path;
    float x = 0.0f;

    for (auto character : text)
    {
        juce::GlyphArrangement glyph;
        glyph.addLineOfText (font, juce::String::charToString (character), x, 0.0f);
        juce::Path letter;
        glyph.createPath (letter);
        path.addPath (letter);

        // The letter's advance, which both JUCE 7 and 8 give a positioned glyph (the bounds of
        // its outline would close up round letters). Summed as one step: the committed picture's
        // letters sit where x + (advance + spacing) puts them, to the last bit.
        const auto advance = glyph.getNumGlyphs() > 0 ? glyph.getGlyph (0).getBounds().getWidth() : 0.0f;
        x += advance + spacing;
    }

    return path;
}

float capHeightPerUnit (const juce::Font& font)
{
    return lettersPath (font.withHeight (100.0f), "H", 0.0f).getBounds().getHeight() / 100.0f;
}

/** Capitals whose outline fills the box exactly: letter-spaced when they are narrower, condensed when wider. */
void drawCaption (juce::Graphics& g, const juce::String& text, Rectangle<float> box, Colour colour, const juce::Font& face)
{
    const auto font = face.withHeight (box.getHeight() / capHeightPerUnit (face));
    auto path = lettersPath (font, text, 0.0f);
    const auto natural = path.getBounds();
    const auto letters = static_cast<float> (text.length());

    if (natural.getWidth() < box.getWidth() && letters > 1.0f)
        path = lettersPath (font, text, (box.getWidth() - natural.getWidth()) / (letters - 1.0f));

    const auto bounds = path.getBounds();
    path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                             .scaled (box.getWidth() / bounds.getWidth(), box.getHeight() / bounds.getHeight())
                             .translated (box.getX(), box.getY())
                             .followedBy (toPicture));
    g.setColour (colour);
    g.fillPath (path);
}

/** Capitals of a given cap height, centred on a point, with natural widths and the given spacing. */
void drawLabel (juce::Graphics& g, const juce::String& text, Point<float> centre, float capHeight, float spacing, Colour colour, const juce::Font& face)
{
    const auto font = face.withHeight (capHeight / capHeightPerUnit (face));
    auto path = lettersPath (font, text, spacing);
    const auto bounds = path.getBounds();
    path.applyTransform (juce::AffineTransform::translation (centre.x - bounds.getCentreX(), centre.y - bounds.getCentreY())
                             .followedBy (toPicture));
    g.setColour (colour);
    g.fillPath (path);
}

/** An arrow in the knobs' own sense of angle: clockwise from straight up. */
Point<float> onCircle (Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

void fillBackground (juce::Image& image)
{
    juce::Graphics g (image);
    g.fillAll (edgeColour);

    // Dark at the edges, lightening to grey behind the illustration between the two halves.
    juce::ColourGradient glow (centreGrey, 400.0f * scale, 168.0f * scale, edgeColour, 400.0f * scale + 330.0f * scale, 168.0f * scale, true);
    glow.addColour (0.25, Colour (45, 45, 52));
    glow.addColour (0.55, Colour (22, 20, 34));
    glow.addColour (0.8, Colour (9, 6, 22));
    juce::FillType fill (glow);
    fill.transform = juce::AffineTransform::scale (1.0f, 0.62f, 400.0f * scale, 168.0f * scale);
    g.setFillType (fill);
    g.fillAll();

    // A faint fixed grain, so the large dark areas neither band nor look flat.
    juce::Random random (0x11f7);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto shade = static_cast<float> (random.nextInt (5) - 2);
            const auto c = pixels.getPixelColour (x, y);
            const auto shift = [shade] (juce::uint8 v)
            { return static_cast<juce::uint8> (juce::jlimit (0.0f, 255.0f, static_cast<float> (v) + shade)); };
            pixels.setPixelColour (x, y, Colour (shift (c.getRed()), shift (c.getGreen()), shift (c.getBlue())));
        }
    }
}

void drawTitle (juce::Graphics& g)
{
    // A slightly lifted strip carrying the name.
    juce::ColourGradient strip (Colour (22, 20, 34), 0.0f, 0.0f, Colour (22, 20, 34).withAlpha (0.0f), 0.0f, 50.0f * scale, false);
    g.setGradientFill (strip);
    g.fillRect (Rectangle<float> (0.0f, 0.0f, 800.0f, 50.0f).transformedBy (toPicture));

    juce::ColourGradient line (accent.withAlpha (0.0f), 120.0f * scale, 0.0f, accent.withAlpha (0.0f), 680.0f * scale, 0.0f, false);
    line.addColour (0.5, accent.withAlpha (0.7f));
    g.setGradientFill (line);
    g.fillRect (Rectangle<float> (120.0f, 49.0f, 560.0f, 0.5f).transformedBy (toPicture));

    // The badge: a sweep rising inside a ring, in the brand green.
    const Point<float> badge (300.0f, 25.0f);
    g.setColour (accent.withAlpha (0.85f));
    g.drawEllipse (Rectangle<float> (26.0f, 26.0f).withCentre (badge).transformedBy (toPicture), 1.6f);

    juce::Path mark;
    mark.startNewSubPath (badge.translated (-8.0f, 6.0f));
    mark.cubicTo (badge.translated (0.0f, 6.0f), badge.translated (4.0f, 3.0f), badge.translated (6.5f, -6.5f));
    juce::Path markStroke;
    juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (markStroke, mark);
    markStroke.applyTransform (toPicture);
    juce::DropShadow (accent.withAlpha (0.8f), 10, {}).drawForPath (g, markStroke);
    g.setColour (accent);
    g.fillPath (markStroke);
    g.setColour (mint);
    g.fillEllipse (Rectangle<float> (4.4f, 4.4f).withCentre (badge.translated (6.5f, -6.5f)).transformedBy (toPicture));

    drawLabel (g, "LIFTORA", { 410.0f, 23.0f }, 16.0f, 7.0f, juce::Colours::white, boldFont (10.0f));
    drawLabel (g, "NOISE RISER", { 410.0f, 40.0f }, 5.0f, 4.2f, accent, boldFont (10.0f));

    drawLabel (g, juce::String::fromUTF8 ("SWEEP  \xc2\xb7  BLEND  \xc2\xb7  PEAK"), { 92.0f, 24.0f }, 5.0f, 2.2f, quietText, boldFont (10.0f));
    drawLabel (g, juce::String::fromUTF8 ("STEREO  \xc2\xb7  MONO"), { 708.0f, 24.0f }, 5.0f, 2.2f, quietText, boldFont (10.0f));
}

void drawSectionHeader (juce::Graphics& g, const juce::String& text, float centreX, float halfWidth)
{
    const auto y = 66.0f;
    drawLabel (g, text, { centreX, y }, 5.0f, 3.0f, quietText, boldFont (10.0f));

    const auto textHalf = static_cast<float> (text.length()) * 4.6f;
    g.setColour (quietText.withAlpha (0.35f));
    g.fillRect (Rectangle<float> (centreX - halfWidth, y - 0.25f, halfWidth - textHalf, 0.5f).transformedBy (toPicture));
    g.fillRect (Rectangle<float> (centreX + textHalf, y - 0.25f, halfWidth - textHalf, 0.5f).transformedBy (toPicture));
}

void drawScreen (juce::Graphics& g)
{
    const auto area = screen.transformedBy (toPicture);
    const auto corner = 6.0f * scale;

    juce::Path outline;
    outline.addRoundedRectangle (area, corner);
    juce::DropShadow (juce::Colours::black.withAlpha (0.7f), 18, { 0, 6 }).drawForPath (g, outline);

    juce::ColourGradient glass (Colour (24, 25, 31), 0.0f, area.getY(), Colour (9, 9, 15), 0.0f, area.getBottom(), false);
    g.setGradientFill (glass);
    g.fillPath (outline);

    juce::Graphics::ScopedSaveState inside (g);
    g.reduceClipRegion (outline);

    // Time runs to the right, frequency upwards on a logarithmic grid.
    const auto plot = screen.reduced (10.0f, 9.0f);
    g.setColour (juce::Colours::white.withAlpha (0.05f));

    for (int i = 1; i < 8; ++i)
        g.fillRect (Rectangle<float> (plot.getX() + plot.getWidth() * static_cast<float> (i) / 8.0f, screen.getY(), 0.5f, screen.getHeight()).transformedBy (toPicture));

    for (int decade = 0; decade < 3; ++decade)
        for (int step = 1; step < 10; ++step)
        {
            const auto position = (static_cast<float> (decade) + std::log10 (static_cast<float> (step))) / 3.0f;
            const auto y = plot.getBottom() - position * plot.getHeight();
            g.setColour (juce::Colours::white.withAlpha (step == 1 ? 0.09f : 0.03f));
            g.fillRect (Rectangle<float> (screen.getX(), y, screen.getWidth(), 0.5f).transformedBy (toPicture));
        }

    const auto sweepPoint = [plot] (float t)
    {
        const auto rise = std::pow (t, 2.4f);
        return Point<float> (plot.getX() + t * plot.getWidth(), plot.getBottom() - (0.18f + 0.76f * rise) * plot.getHeight());
    };

    // The noise band around the sweep: wide and dim at first, narrowing and brightening as it climbs.
    juce::Random random (0x5eed);

    for (int i = 0; i < 5200; ++i)
    {
        const auto t = std::pow (random.nextFloat(), 0.8f);
        const auto centre = sweepPoint (t);
        const auto spread = (14.0f - 10.0f * t) * (random.nextFloat() + random.nextFloat() + random.nextFloat() - 1.5f);
        const auto brightness = (0.08f + 0.5f * t) * (1.0f - std::abs (spread) / 22.0f);
        const auto dot = Rectangle<float> (0.9f, 0.9f).withCentre ({ centre.x + (random.nextFloat() - 0.5f) * 2.0f, centre.y + spread });
        g.setColour (accent.interpolatedWith (mint, t * 0.6f).withAlpha (juce::jlimit (0.0f, 1.0f, brightness)));
        g.fillEllipse (dot.transformedBy (toPicture));
    }

    juce::Path sweep;
    sweep.startNewSubPath (sweepPoint (0.0f));

    for (int i = 1; i <= 120; ++i)
        sweep.lineTo (sweepPoint (static_cast<float> (i) / 120.0f));

    // Body under the sweep, fading downwards.
    juce::Path body (sweep);
    body.lineTo (plot.getRight(), screen.getBottom());
    body.lineTo (plot.getX(), screen.getBottom());
    body.closeSubPath();
    body.applyTransform (toPicture);
    juce::ColourGradient bodyFill (accent.withAlpha (0.28f), 0.0f, plot.getY() * scale, accent.withAlpha (0.0f), 0.0f, screen.getBottom() * scale, false);
    g.setGradientFill (bodyFill);
    g.fillPath (body);

    juce::Path stroke;
    juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (stroke, sweep);
    stroke.applyTransform (toPicture);
    juce::DropShadow (accent.withAlpha (0.9f), 14, {}).drawForPath (g, stroke);
    juce::ColourGradient line (accent.darker (0.3f), plot.getX() * scale, 0.0f, mint, plot.getRight() * scale, 0.0f, false);
    g.setGradientFill (line);
    g.fillPath (stroke);

    // The head of the sweep: where the riser is heading.
    const auto head = sweepPoint (1.0f);
    juce::Path flare;
    flare.addEllipse (Rectangle<float> (7.0f, 7.0f).withCentre (head).transformedBy (toPicture));
    juce::DropShadow (mint, 22, {}).drawForPath (g, flare);
    g.setColour (juce::Colours::white);
    g.fillEllipse (Rectangle<float> (3.6f, 3.6f).withCentre (head).transformedBy (toPicture));

    drawLabel (g, "20K", { plot.getX() + 4.0f, plot.getY() + 3.0f }, 3.0f, 0.8f, quietText.withAlpha (0.8f), boldFont (10.0f));
    drawLabel (g, "20", { plot.getX() + 3.0f, plot.getBottom() - 3.0f }, 3.0f, 0.8f, quietText.withAlpha (0.8f), boldFont (10.0f));
    drawLabel (g, "SWEEP", { plot.getRight() - 12.0f, plot.getBottom() - 3.0f }, 3.0f, 1.2f, quietText.withAlpha (0.8f), boldFont (10.0f));
}

void drawScreenFrame (juce::Graphics& g)
{
    juce::Path outline;
    outline.addRoundedRectangle (screen.transformedBy (toPicture), 6.0f * scale);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.strokePath (outline, juce::PathStrokeType (1.0f));
}

void drawGainPath (juce::Graphics& g)
{
    // The level path between the two gain fields: input on the left, output on the right.
    const auto y = gainFields[0].getCentreY();
    const auto from = gainFields[0].getRight() + 8.0f;
    const auto to = gainFields[1].getX() - 8.0f;

    g.setColour (quietText.withAlpha (0.45f));

    for (auto x = from; x < to - 4.0f; x += 5.0f)
        g.fillRect (Rectangle<float> (x, y - 0.35f, 2.5f, 0.7f).transformedBy (toPicture));

    juce::Path arrow;
    arrow.addTriangle (to - 4.0f, y - 2.5f, to - 4.0f, y + 2.5f, to, y);
    arrow.applyTransform (toPicture);
    g.fillPath (arrow);

    drawLabel (g, "GAIN", { 400.0f, y + 9.0f }, 4.0f, 2.5f, quietText, boldFont (10.0f));
}

void drawSignalPath (juce::Graphics& g)
{
    // What the knobs act on, left to right, between the two rows of small knobs.
    const std::pair<const char*, float> stages[] { { "NOISE", 38.0f }, { "BAND-PASS", 50.0f }, { "BLEND", 38.0f }, { "PEAK", 34.0f } };
    const auto y = 321.0f;
    const auto gap = 16.0f;
    auto x = 296.0f;

    drawLabel (g, "SIGNAL PATH", { 400.0f, y - 17.0f }, 4.0f, 2.5f, quietText.withAlpha (0.8f), boldFont (10.0f));

    for (size_t i = 0; i < std::size (stages); ++i)
    {
        const auto [text, width] = stages[i];
        const auto chip = Rectangle<float> (x, y - 7.0f, width, 14.0f);
        g.setColour (Colour (16, 16, 24).withAlpha (0.8f));
        g.fillRoundedRectangle (chip.transformedBy (toPicture), 3.0f * scale);
        g.setColour ((i == 1 ? accent : quietText).withAlpha (0.6f));
        g.drawRoundedRectangle (chip.reduced (0.25f).transformedBy (toPicture), 3.0f * scale, 1.0f);
        drawLabel (g, text, chip.getCentre(), 4.0f, 1.4f, i == 1 ? accent : quietText.brighter (0.4f), boldFont (10.0f));
        x += width;

        if (i + 1 < std::size (stages))
        {
            g.setColour (quietText.withAlpha (0.5f));
            g.fillRect (Rectangle<float> (x + 2.0f, y - 0.35f, gap - 6.0f, 0.7f).transformedBy (toPicture));
            juce::Path arrow;
            arrow.addTriangle (x + gap - 5.0f, y - 2.0f, x + gap - 5.0f, y + 2.0f, x + gap - 2.0f, y);
            arrow.applyTransform (toPicture);
            g.fillPath (arrow);
            x += gap;
        }
    }
}

void drawKnob (juce::Graphics& g, const Knob& knob)
{
    const auto radius = knob.diameter * 0.5f;
    const auto large = knob.diameter > 100.0f;

    juce::Graphics::ScopedSaveState state (g);

    for (const auto& other : knobs)
        g.excludeClipRegion (other.textBox.transformedBy (toPicture).getSmallestIntegerContainer());

    juce::Path disc;
    disc.addEllipse (Rectangle<float> (knob.diameter, knob.diameter).withCentre (knob.centre).transformedBy (toPicture));
    juce::DropShadow (juce::Colours::black.withAlpha (0.85f), large ? 26 : 12, { 0, large ? 8 : 4 }).drawForPath (g, disc);

    // A scale from the minimum (about seven o'clock) to the maximum (about five o'clock), left open
    // where the knob's value text sits.
    const auto ticks = large ? 21 : 11;
    const auto inner = radius + (large ? 6.0f : 4.5f);

    for (int i = 0; i < ticks; ++i)
    {
        const auto angle = juce::MathConstants<float>::pi * (1.2f + 1.6f * static_cast<float> (i) / static_cast<float> (ticks - 1));
        const auto major = i == 0 || i == ticks - 1 || (large && i % 5 == 0) || (! large && i == (ticks - 1) / 2);
        const auto outer = inner + (major ? (large ? 7.0f : 5.0f) : (large ? 4.0f : 3.0f));
        const auto a = onCircle (knob.centre, inner, angle);
        const auto b = onCircle (knob.centre, outer, angle);
        const auto reach = Rectangle<float> (a, b).expanded (1.5f);

        if (reach.intersects (knob.textBox))
            continue;

        juce::Path tick;
        tick.startNewSubPath (a);
        tick.lineTo (b);
        tick.applyTransform (toPicture);
        g.setColour (juce::Colours::white.withAlpha (major ? 0.75f : 0.35f));
        g.strokePath (tick, juce::PathStrokeType (major ? 2.2f : 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (knob.face);
    g.fillPath (disc);

    // The thin white ring, inside the face's diameter.
    g.setColour (juce::Colours::white);
    g.drawEllipse (Rectangle<float> (knob.diameter - 1.0f, knob.diameter - 1.0f).withCentre (knob.centre).transformedBy (toPicture), scale);
}

void drawCaptions (juce::Graphics& g)
{
    const auto white = juce::Colours::white;
    const auto face = boldFont (10.0f);

    drawCaption (g, "NOISE", Rectangle<float> (95.0f, 20.0f).withCentre ({ 151.0f, 274.0f }), white, face);

    // The Q's tail hangs below the line, so the capitals take the top 20 of the 25.
    {
        const auto box = Rectangle<float> (79.0f, 25.0f).withCentre ({ 650.0f, 276.0f });
        const auto font = face.withHeight (20.0f / capHeightPerUnit (face));
        auto path = lettersPath (font, "FREQ", 0.0f);
        const auto natural = path.getBounds();
        path = lettersPath (font, "FREQ", (box.getWidth() - natural.getWidth()) / 3.0f);
        const auto bounds = path.getBounds();
        path.applyTransform (juce::AffineTransform::translation (-bounds.getX(), -bounds.getY())
                                 .scaled (box.getWidth() / bounds.getWidth(), box.getHeight() / bounds.getHeight())
                                 .translated (box.getX(), box.getY())
                                 .followedBy (toPicture));
        g.setColour (white);
        g.fillPath (path);
    }

    const std::pair<const char*, Point<float>> small[] {
        { "TONE", { 56.0f, 367.0f } },
        { "MIX", { 245.0f, 367.0f } },
        { "WIDTH", { 555.0f, 367.0f } },
        { "PEAK", { 744.0f, 367.0f } },
    };

    for (const auto& [text, centre] : small)
        drawLabel (g, text, centre, 12.0f, 2.0f, white, face);

    drawCaption (g, "IN", Rectangle<float> (13.0f, 9.0f).withCentre ({ 288.0f, 208.0f }), white, condensedFont (10.0f));
    drawCaption (g, "OUT", Rectangle<float> (31.0f, 9.0f).withCentre ({ 512.0f, 208.0f }), white, face);
}

void drawScrews (juce::Graphics& g)
{
    for (const auto centre : { Point<float> (14.0f, 14.0f), Point<float> (786.0f, 14.0f), Point<float> (14.0f, 386.0f), Point<float> (786.0f, 386.0f) })
    {
        const auto head = Rectangle<float> (9.0f, 9.0f).withCentre (centre).transformedBy (toPicture);
        juce::ColourGradient metal (Colour (92, 94, 104), head.getX(), head.getY(), Colour (26, 26, 34), head.getRight(), head.getBottom(), false);
        g.setGradientFill (metal);
        g.fillEllipse (head);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawEllipse (head, 1.0f);

        juce::Path slot;
        slot.addRectangle (-3.2f, -0.55f, 6.4f, 1.1f);
        slot.applyTransform (juce::AffineTransform::rotation (0.6f).translated (centre).followedBy (toPicture));
        g.setColour (Colour (12, 12, 18));
        g.fillPath (slot);
    }
}

juce::Image drawPanel()
{
    juce::Image image (juce::Image::RGB, 1600, 800, true);
    fillBackground (image);

    juce::Graphics g (image);
    drawTitle (g);
    drawSectionHeader (g, "NOISE SOURCE", 150.0f, 118.0f);
    drawSectionHeader (g, "SWEEP FILTER", 650.0f, 118.0f);
    drawScreen (g);
    drawScreenFrame (g);
    drawGainPath (g);
    drawSignalPath (g);

    for (const auto& knob : knobs)
        drawKnob (g, knob);

    drawCaptions (g);
    drawScrews (g);
    drawLabel (g, "LIFTORA AUDIO", { 400.0f, 384.0f }, 4.0f, 3.0f, quietText.withAlpha (0.7f), boldFont (10.0f));
    return image;
}

/** The editor as a host shows it at a display scale (1.5 on a 150 % display): what the host
    tests compare the editor's window with. */
juce::Image renderEditor (float displayScale)
{
    LiftoraAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, displayScale).convertedToFormat (juce::Image::RGB);
}

/** The host's play head: where the song is at the next block's start. */
struct SongPlayHead final : juce::AudioPlayHead
{
    juce::AudioPlayHead::PositionInfo position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

/** Liftora Sync's editor as a host shows it while a song plays: the default rise (8 bars from bar
    1, 200 Hz upwards) at 128 BPM, a few blocks processed up to bar 3, beat 2, so the play position
    and the frequency there are the processor's own. */
juce::Image renderSyncEditor (float displayScale)
{
    constexpr double sampleRate = 48000.0, bpm = 128.0, endPpq = 9.0; // bar 3, beat 2, in 4/4
    constexpr int blockSize = 512, blocks = 8;
    const auto blockPpq = blockSize / sampleRate * bpm / 60.0;

    SongPlayHead head; // outlives the processor that points at it
    LiftoraSyncProcessor processor;
    head.position.setIsPlaying (true);
    head.position.setBpm (bpm);
    head.position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    processor.setPlayHead (&head);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int block = blocks; block > 0; --block)
    {
        const auto ppq = endPpq - block * blockPpq;
        head.position.setPpqPosition (ppq);
        head.position.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        head.position.setBarCount (static_cast<juce::int64> (std::floor (ppq / 4.0)));
        head.position.setTimeInSamples (static_cast<juce::int64> (ppq * 60.0 / bpm * sampleRate));
        head.position.setTimeInSeconds (ppq * 60.0 / bpm);
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, displayScale).convertedToFormat (juce::Image::RGB);
}

// The JUCE the committed resources/background.png and docs/editor.png are drawn with.
const juce::String drawnWith = "JUCE v7.0.5";

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args (argv + 1, argc - 1);
    const auto anyJuce = args.contains ("--any-juce");
    args.removeString ("--any-juce");
    auto displayScale = 1.0f;
    const auto scaleAt = args.indexOf ("--scale");

    if (scaleAt >= 0)
    {
        displayScale = args[scaleAt + 1].getFloatValue();
        args.removeRange (scaleAt, 2);
    }

    const auto mode = args.size() == 2 ? args[0] : juce::String();

    if ((mode != "picture" && mode != "screenshot" && mode != "screenshot-sync") || displayScale < 1.0f || displayScale > 4.0f
        || (mode == "picture" && scaleAt >= 0))
    {
        std::cerr << "usage: liftora-panel [--any-juce] picture <file.png>\n"
                     "       liftora-panel [--any-juce] [--scale 1..4] screenshot <file.png>\n"
                     "       liftora-panel [--any-juce] [--scale 1..4] screenshot-sync <file.png>\n";
        return 2;
    }

    if (juce::SystemStats::getJUCEVersion() != drawnWith && ! anyJuce)
    {
        std::cerr << "liftora-panel: built with " << juce::SystemStats::getJUCEVersion() << ", but the committed pictures are drawn with "
                  << drawnWith << ", which shapes text differently; pass --any-juce to draw anyway\n";
        return 1;
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    const auto image = mode == "picture" ? drawPanel() : mode == "screenshot" ? renderEditor (displayScale)
                                                                              : renderSyncEditor (displayScale);

    if (! writePng (image, file))
    {
        std::cerr << "cannot write " << file.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight() << ")\n";
    return 0;
}
