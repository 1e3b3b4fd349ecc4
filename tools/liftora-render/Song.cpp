// SPDX-License-Identifier: GPL-3.0-or-later
#include "Song.h"

#include "Rules.h"
#include "Text.h"

#include <cmath>
#include <limits>

// Turns a list of tempo and meter changes into answers about time: how long a number of bars
// lasts, how many bars or quarter notes some samples cover, and what a playhead reports at a
// sample. parse reads the list from text, and the constructor adds up once where each change
// begins, in seconds and in quarter notes. Lengths are then summed segment by segment in walk,
// while positions look up the segment by sample and count from its start. Samples are relative to
// the start bar, the stored sums to bar 1.
Song::Song (std::vector<SongChange> changes, int startBar, bool asMap)
    : map (std::move (changes)),
      firstBar (startBar),
      givenAsMap (asMap)
{
    jassert (! map.empty() && map.front().bar == 1);
    // Both lists start with 0 for bar 1, so each ends up with one entry per change. For
    // 1:120:4/4,5:140:3/4 the first segment is 4 bars of 2 s and 4 quarters, giving { 0, 8 }
    // seconds and { 0, 16 } quarters.
    for (size_t i = 0; i + 1 < map.size(); ++i)
    {
        const auto bars = map[i + 1].bar - map[i].bar;
        changeSeconds.push_back (changeSeconds.back() + bars * map[i].secondsPerBar());
        changeQuarters.push_back (changeQuarters.back() + bars * map[i].quartersPerBar());
    }
    firstSegment = segmentOfBar (firstBar);
    // Needs firstSegment and the finished sums. In that example, start bar 7 lies 2 bars of 9/7 s
    // into the second segment, at about 10.57 s.
    startSeconds = changeSeconds[firstSegment] + (firstBar - map[firstSegment].bar) * map[firstSegment].secondsPerBar();
}

// Stops at the first bad entry; changes then holds the entries read before it, so use it only
// after success.
juce::Result Song::parse (const juce::String& text, std::vector<SongChange>& changes)
{
    changes.clear();
    juce::StringArray entries;
    entries.addTokens (text, ",", "");
    if (entries.isEmpty())
        return juce::Result::fail ("a song is BAR:BPM[:N/D],... from bar 1, e.g. 1:120:4/4,5:140:3/4");

    for (const auto& entry : entries)
    {
        juce::StringArray parts;
        parts.addTokens (entry.trim(), ":", "");
        if (parts.size() < 2 || parts.size() > 3)
            return juce::Result::fail ("a song's entry is BAR:BPM or BAR:BPM:N/D, got '" + shortened (entry) + "'");

        // Starting from the previous entry carries its meter on: in 1:120:3/4,9:140 bar 9 stays in
        // 3/4. A first entry without a meter gets 4/4.
        SongChange change = changes.empty() ? SongChange {} : changes.back();
        const auto bar = parseNumber (parts[0]);
        if (! bar || ! Rules::startBar.accepts (*bar))
            return juce::Result::fail ("'" + shortened (parts[0]) + "' is not a bar: a whole number " + Rules::startBar.within() + " (" + shortened (entry) + ")");
        change.bar = static_cast<int> (*bar);
        if (changes.empty() && change.bar != 1)
            return juce::Result::fail ("the song's first entry must be at bar 1, not bar " + juce::String (change.bar));
        // An equal bar is refused too, so every segment is at least one bar long and the searches
        // can rely on ascending order.
        if (! changes.empty() && change.bar <= changes.back().bar)
            return juce::Result::fail ("the song's bars must increase: bar " + juce::String (change.bar) + " comes after bar " + juce::String (changes.back().bar));

        const auto bpm = parseNumber (parts[1]);
        if (! bpm || ! Rules::tempo.accepts (*bpm))
            return juce::Result::fail ("'" + shortened (parts[1]) + "' is not a tempo " + Rules::tempo.within() + " (" + shortened (entry) + ")");
        change.bpm = *bpm;

        if (parts.size() == 3)
        {
            const auto numerator = parseNumber (parts[2].upToFirstOccurrenceOf ("/", false, false));
            const auto denominator = parseNumber (parts[2].fromFirstOccurrenceOf ("/", false, false));
            const auto isDenominator = denominator && (*denominator == 1.0 || *denominator == 2.0 || *denominator == 4.0 || *denominator == 8.0 || *denominator == 16.0);
            // The slash is tested by itself because without one the whole text would be taken as
            // the numerator.
            if (! parts[2].containsChar ('/') || ! numerator || ! Rules::beatsPerBar.accepts (*numerator) || ! isDenominator)
                return juce::Result::fail ("'" + shortened (parts[2]) + "' is not a meter: N/D with N " + Rules::beatsPerBar.within() + " and D 1, 2, 4, 8 or 16");
            change.numerator = static_cast<int> (*numerator);
            change.denominator = static_cast<int> (*denominator);
        }
        changes.push_back (change);
    }
    return juce::Result::ok();
}

// A change counts from its own bar on: with changes at bars 1 and 5, bar 4 gives index 0 and bar 5
// gives index 1.
size_t Song::segmentOfBar (double bar) const
{
    size_t index = 0;
    while (index + 1 < map.size() && static_cast<double> (map[index + 1].bar) <= bar)
        ++index;
    return index;
}

juce::int64 Song::changeSample (size_t index, double sampleRate) const
{
    // Rounded up, so a change never takes effect early: one that falls at sample 1000.2 starts at
    // 1001.
    return static_cast<juce::int64> (std::ceil ((changeSeconds[index] - startSeconds) * sampleRate));
}

// Through the map from the start bar, change by change: `add` is given each change's share of
// `length`, in bars (inBars) or in seconds.
template <typename Add>
void Song::walk (double length, bool inBars, Add&& add) const
{
    auto remaining = length;
    for (auto segment = firstSegment; remaining > 0.0 && segment < map.size(); ++segment)
    {
        const auto& change = map[segment];
        // The first segment counts from the start bar, not from its own change. The last one has
        // no end, so any remaining length fits in it. From bar 3 of the example, 6 bars split into
        // 2 and 4.
        const auto bars = segment + 1 < map.size() ? static_cast<double> (map[segment + 1].bar - std::max (firstBar, change.bar)) : std::numeric_limits<double>::infinity();
        const auto taken = std::min (remaining, inBars ? bars : bars * change.secondsPerBar());
        add (change, taken);
        // When the rest fits in a segment this leaves exactly zero and ends the loop. A length of
        // zero or less never calls add, so the sums stay 0.
        remaining -= taken;
    }
}

// With one tempo each sum is the very product a single tempo gives (bars x beats x 60 x rate / BPM).
juce::int64 Song::samplesForBars (double bars, double sampleRate) const
{
    auto samples = 0.0;
    walk (bars, true, [&] (const SongChange& change, double taken)
        { samples += taken * change.quartersPerBar() * 60.0 * sampleRate / change.bpm; });
    // Rounded once, after the sum, so segments do not add their own rounding errors. Four bars of
    // 4/4 at 140 BPM and 48000 Hz are 329142.86 samples, which gives 329143.
    return static_cast<juce::int64> (std::floor (samples + 0.5));
}

double Song::quartersForBars (double bars) const
{
    auto quarters = 0.0;
    walk (bars, true, [&] (const SongChange& change, double taken)
        { quarters += taken * change.quartersPerBar(); });
    return quarters;
}

double Song::sampleAtBars (double bars, double sampleRate) const
{
    auto sample = 0.0;
    walk (bars, true, [&] (const SongChange& change, double taken)
        { sample += taken * change.secondsPerBar() * sampleRate; });
    return sample;
}

// The reverse of sampleAtBars, walking in seconds. With the example map from bar 1, 10 s is 4 bars
// in the first 8 s plus 2 / (9/7), about 5.56 bars.
double Song::barsAtSample (double sample, double sampleRate) const
{
    auto bars = 0.0;
    walk (sample / sampleRate, false, [&] (const SongChange& change, double taken)
        { bars += taken / change.secondsPerBar(); });
    return bars;
}

double Song::quartersIn (juce::int64 numSamples, double sampleRate) const
{
    auto quarters = 0.0;
    // The tempo counts quarter notes whatever the meter's denominator, so bpm / 60 is quarters per
    // second in any meter.
    walk (static_cast<double> (numSamples) / sampleRate, false, [&] (const SongChange& change, double taken)
        { quarters += taken * (change.bpm / 60.0); });
    return quarters;
}

std::vector<juce::int64> Song::changeSamples (double sampleRate) const
{
    std::vector<juce::int64> samples;
    // The change in force at the start is left out, since nothing changes there. With a single
    // tempo the list is empty.
    for (auto segment = firstSegment + 1; segment < map.size(); ++segment)
        samples.push_back (changeSample (segment, sampleRate));
    return samples;
}

size_t Song::segmentAtSample (juce::int64 sample, double sampleRate) const
{
    // The last change that has taken effect at the sample, by bisection: changes take effect in order.
    auto before = firstSegment, after = map.size();
    // before is in force at the sample, and after is either not yet in force or the end of the
    // map. middle lies strictly between them, so the gap shrinks each time.
    while (after - before > 1)
    {
        const auto middle = before + (after - before) / 2;
        (changeSample (middle, sampleRate) <= sample ? before : after) = middle;
    }
    return before;
}

// Example map from bar 1 at 48000 Hz, sample 480000: 10 s, so 2 s or 4.67 quarters into the second
// segment. That is one whole 3/4 bar, giving position 20.67, last bar start 19 and bar count 5.
juce::AudioPlayHead::PositionInfo Song::positionAt (juce::int64 sample, double sampleRate) const
{
    const auto segment = segmentAtSample (sample, sampleRate);
    const auto& change = map[segment];
    const auto seconds = startSeconds + static_cast<double> (sample) / sampleRate;
    // A sample on or after the change, never before it: rounding must not give a negative time into it.
    const auto quartersInto = std::max (0.0, (seconds - changeSeconds[segment]) * change.bpm / 60.0);
    const auto barsInto = std::floor (quartersInto / change.quartersPerBar());
    const auto quartersBefore = changeQuarters[segment];

    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setIsLooping (false);
    info.setBpm (change.bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { change.numerator, change.denominator });
    info.setPpqPosition (quartersBefore + quartersInto);
    info.setPpqPositionOfLastBarStart (quartersBefore + barsInto * change.quartersPerBar());
    // The bar count starts from 0 while the map's bars start from 1, hence the - 1.
    info.setBarCount (static_cast<juce::int64> (change.bar - 1 + barsInto));
    info.setTimeInSeconds (seconds);
    // Only the start offset is rounded, so the reported sample moves on by exactly as much as the
    // render's own.
    info.setTimeInSamples (static_cast<juce::int64> (std::llround (startSeconds * sampleRate)) + sample);
    return info;
}

// Writes the meter in every entry, also where the text read by parse had left it out.
juce::String Song::mapText() const
{
    juce::StringArray entries;
    for (const auto& change : map)
        entries.add (juce::String (change.bar) + ":" + numberText (change.bpm) + ":" + juce::String (change.numerator) + "/" + juce::String (change.denominator));
    return entries.joinIntoString (",");
}
