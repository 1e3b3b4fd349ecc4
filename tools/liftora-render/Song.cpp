// SPDX-License-Identifier: GPL-3.0-or-later
#include "Song.h"

#include "Rules.h"
#include "Text.h"

#include <cmath>
#include <limits>

Song::Song (std::vector<SongChange> changes, int startBar, bool asMap)
    : map (std::move (changes)),
      firstBar (startBar),
      givenAsMap (asMap)
{
    jassert (! map.empty() && map.front().bar == 1);
}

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

        SongChange change = changes.empty() ? SongChange {} : changes.back();
        const auto bar = parseNumber (parts[0]);
        if (! bar || ! Rules::startBar.accepts (*bar))
            return juce::Result::fail ("'" + shortened (parts[0]) + "' is not a bar: a whole number " + Rules::startBar.within() + " (" + shortened (entry) + ")");
        change.bar = static_cast<int> (*bar);
        if (changes.empty() && change.bar != 1)
            return juce::Result::fail ("the song's first entry must be at bar 1, not bar " + juce::String (change.bar));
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
            if (! parts[2].containsChar ('/') || ! numerator || ! Rules::beatsPerBar.accepts (*numerator) || ! isDenominator)
                return juce::Result::fail ("'" + shortened (parts[2]) + "' is not a meter: N/D with N " + Rules::beatsPerBar.within() + " and D 1, 2, 4, 8 or 16");
            change.numerator = static_cast<int> (*numerator);
            change.denominator = static_cast<int> (*denominator);
        }
        changes.push_back (change);
    }
    return juce::Result::ok();
}

size_t Song::segmentOfBar (double bar) const
{
    size_t index = 0;
    while (index + 1 < map.size() && static_cast<double> (map[index + 1].bar) <= bar)
        ++index;
    return index;
}

double Song::secondsOfChange (size_t index) const
{
    auto seconds = 0.0;
    for (size_t i = 0; i < index; ++i)
        seconds += (map[i + 1].bar - map[i].bar) * map[i].secondsPerBar();
    return seconds;
}

double Song::quartersOfChange (size_t index) const
{
    auto quarters = 0.0;
    for (size_t i = 0; i < index; ++i)
        quarters += (map[i + 1].bar - map[i].bar) * map[i].quartersPerBar();
    return quarters;
}

double Song::renderStartSeconds() const
{
    const auto segment = segmentOfBar (firstBar);
    return secondsOfChange (segment) + (firstBar - map[segment].bar) * map[segment].secondsPerBar();
}

// Bar by bar through the map from the start bar. With one tempo the sum is the very product a
// single tempo gives (bars x beats x 60 x rate / BPM).
juce::int64 Song::samplesForBars (double bars, double sampleRate) const
{
    auto samples = 0.0;
    auto remaining = bars;
    for (auto segment = segmentOfBar (firstBar); remaining > 0.0 && segment < map.size(); ++segment)
    {
        const auto from = std::max (firstBar, map[segment].bar);
        const auto available = segment + 1 < map.size() ? static_cast<double> (map[segment + 1].bar - from) : std::numeric_limits<double>::infinity();
        const auto taken = std::min (remaining, available);
        samples += taken * map[segment].quartersPerBar() * 60.0 * sampleRate / map[segment].bpm;
        remaining -= taken;
    }
    return static_cast<juce::int64> (std::floor (samples + 0.5));
}

double Song::quartersForBars (double bars) const
{
    auto quarters = 0.0;
    auto remaining = bars;
    for (auto segment = segmentOfBar (firstBar); remaining > 0.0 && segment < map.size(); ++segment)
    {
        const auto from = std::max (firstBar, map[segment].bar);
        const auto available = segment + 1 < map.size() ? static_cast<double> (map[segment + 1].bar - from) : std::numeric_limits<double>::infinity();
        const auto taken = std::min (remaining, available);
        quarters += taken * map[segment].quartersPerBar();
        remaining -= taken;
    }
    return quarters;
}

double Song::sampleAtBars (double bars, double sampleRate) const
{
    auto sample = 0.0;
    auto remaining = bars;
    for (auto segment = segmentOfBar (firstBar); remaining > 0.0 && segment < map.size(); ++segment)
    {
        const auto from = std::max (firstBar, map[segment].bar);
        const auto available = segment + 1 < map.size() ? static_cast<double> (map[segment + 1].bar - from) : std::numeric_limits<double>::infinity();
        const auto taken = std::min (remaining, available);
        sample += taken * map[segment].secondsPerBar() * sampleRate;
        remaining -= taken;
    }
    return sample;
}

double Song::barsAtSample (double sample, double sampleRate) const
{
    auto bars = 0.0;
    auto remaining = sample / sampleRate;
    for (auto segment = segmentOfBar (firstBar); remaining > 0.0 && segment < map.size(); ++segment)
    {
        const auto from = std::max (firstBar, map[segment].bar);
        const auto available = segment + 1 < map.size() ? (map[segment + 1].bar - from) * map[segment].secondsPerBar() : std::numeric_limits<double>::infinity();
        const auto taken = std::min (remaining, available);
        bars += taken / map[segment].secondsPerBar();
        remaining -= taken;
    }
    return bars;
}

double Song::quartersIn (juce::int64 numSamples, double sampleRate) const
{
    auto quarters = 0.0;
    auto remaining = static_cast<double> (numSamples) / sampleRate;
    for (auto segment = segmentOfBar (firstBar); remaining > 0.0 && segment < map.size(); ++segment)
    {
        const auto from = std::max (firstBar, map[segment].bar);
        const auto available = segment + 1 < map.size() ? (map[segment + 1].bar - from) * map[segment].secondsPerBar() : std::numeric_limits<double>::infinity();
        const auto taken = std::min (remaining, available);
        quarters += taken * (map[segment].bpm / 60.0);
        remaining -= taken;
    }
    return quarters;
}

std::vector<juce::int64> Song::changeSamples (double sampleRate) const
{
    std::vector<juce::int64> samples;
    const auto start = renderStartSeconds();
    for (auto segment = segmentOfBar (firstBar) + 1; segment < map.size(); ++segment)
        samples.push_back (static_cast<juce::int64> (std::ceil ((secondsOfChange (segment) - start) * sampleRate)));
    return samples;
}

size_t Song::segmentAtSample (juce::int64 sample, double sampleRate) const
{
    auto segment = segmentOfBar (firstBar);
    for (const auto changeSample : changeSamples (sampleRate))
    {
        if (sample < changeSample)
            break;
        ++segment;
    }
    return segment;
}

juce::AudioPlayHead::PositionInfo Song::positionAt (juce::int64 sample, double sampleRate) const
{
    const auto segment = segmentAtSample (sample, sampleRate);
    const auto& change = map[segment];
    const auto seconds = renderStartSeconds() + static_cast<double> (sample) / sampleRate;
    // A sample on or after the change, never before it: rounding must not give a negative time into it.
    const auto quartersInto = std::max (0.0, (seconds - secondsOfChange (segment)) * change.bpm / 60.0);
    const auto barsInto = std::floor (quartersInto / change.quartersPerBar());
    const auto changeQuarters = quartersOfChange (segment);

    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying (true);
    info.setIsLooping (false);
    info.setBpm (change.bpm);
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { change.numerator, change.denominator });
    info.setPpqPosition (changeQuarters + quartersInto);
    info.setPpqPositionOfLastBarStart (changeQuarters + barsInto * change.quartersPerBar());
    info.setBarCount (static_cast<juce::int64> (change.bar - 1 + barsInto));
    info.setTimeInSeconds (seconds);
    info.setTimeInSamples (static_cast<juce::int64> (std::llround (renderStartSeconds() * sampleRate)) + sample);
    return info;
}

juce::String Song::mapText() const
{
    juce::StringArray entries;
    for (const auto& change : map)
        entries.add (juce::String (change.bar) + ":" + numberText (change.bpm) + ":" + juce::String (change.numerator) + "/" + juce::String (change.denominator));
    return entries.joinIntoString (",");
}
