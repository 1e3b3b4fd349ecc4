/*
 * Turns command-line text into render options and then carries out one offline render of the
 * plug-in, from source audio or silence to a finished file. Parsing fills a RenderOptions whose
 * automation points may still be in bars; render turns them into fractions of the length once that
 * is known, then feeds the plug-in block by block inside one buffer that holds the whole result.
 * Level scaling, metadata, saved state and pictures all work from that finished buffer. Files are
 * written beside their destination and renamed at the end, so a failure leaves the old file in
 * place. Errors travel as juce::Result with a one-line message.
 */
#include "RenderJob.h"

#include "PluginProcessor.h"
#include "Sonogram.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ebur128.h>

#include <cmath>

namespace
{
// Accepts a number only when it fills the whole text, so "12x" is refused rather than read as 12.
// Blank text, "nan", "inf" and values too large for a double all give nullopt, and callers may
// rely on a finite result.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // strtod stops at the first character it cannot use; an end short of the text's end means
    // something was left over.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// Noise colours may be given by their letters as well, as the plug-in shows them.
std::optional<double> parseParameterValue (const juce::String& id, const juce::String& text)
{
    // Only the tone parameter takes letters, and only in upper case; other text for it falls
    // through to parseNumber, so a plain number works too.
    if (id == toneID && (text == "W" || text == "P" || text == "B"))
        return ParameterText::valueFromColour (text);

    return parseNumber (text);
}

// Cuts at the first "=", so a later one stays in the value. An empty value passes here and is
// refused by the caller when it is parsed; form is the syntax shown in the message.
juce::Result splitAssignment (const juce::String& text, const juce::String& form, juce::String& id, juce::String& value)
{
    id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    value = text.fromFirstOccurrenceOf ("=", false, false).trim();
    // Without an "=" upToFirstOccurrenceOf hands back the whole text as the name, so a missing
    // sign has to be tested for separately.
    if (id.isEmpty() || ! text.contains ("="))
        return juce::Result::fail ("expected " + form + ", got '" + text + "'");
    return juce::Result::ok();
}

// An exponential segment multiplies its way from one value to the next, which 0 or a change of
// sign makes impossible.
juce::Result checkExponential (float from, float to)
{
    // The product is taken in double because two tiny floats could multiply to 0 in float and look
    // like a zero end. Writing it as "not above 0" refuses NaN as well.
    if (! (static_cast<double> (from) * static_cast<double> (to) > 0.0))
        return juce::Result::fail ("an exponential segment needs two ends of the same sign, neither 0 (" + juce::String (from) + " to " + juce::String (to) + ")");
    return juce::Result::ok();
}

// Goes through parseNumber, so "8.0" and "1e3" count as whole numbers while "2.5" does not. On
// failure result keeps its earlier value.
juce::Result parseInteger (const juce::String& option, const juce::String& text, juce::int64 low, juce::int64 high, juce::int64& result)
{
    const auto number = parseNumber (text);
    // The range is tested while the number is still a double, since converting one that does not
    // fit into an int64 is undefined behaviour.
    if (! number || *number != std::floor (*number) || *number < static_cast<double> (low) || *number > static_cast<double> (high))
        return juce::Result::fail (option + " expects a whole number from " + juce::String (low) + " to " + juce::String (high) + ", got '" + text + "'");
    result = static_cast<juce::int64> (*number);
    return juce::Result::ok();
}

// These limits hold for generated silence, through parseArguments, and for input files, through
// render. The usage text and render's error message spell the same numbers out, so change them
// together.
constexpr double lowestSampleRate = 22050.0;
constexpr double highestSampleRate = 192000.0;

juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return juce::String (range.start) + " to " + juce::String (range.end);
}

// Silence has no finite level in decibels; the floor of -100 dB stands for it and for anything
// quieter.
float toDecibels (double gain)
{
    return static_cast<float> (juce::Decibels::gainToDecibels (gain, -100.0));
}

// Negative numbers bring their own minus sign, so only the plus is added: 3 becomes "+3.00", and 0
// becomes "+0.00".
juce::String signedDb (double db)
{
    return (db >= 0.0 ? "+" : "") + juce::String (db, 2);
}

// Tests the folder more than the file, because the output is first written as a temporary file in
// the same folder and then renamed. A destination that does not exist yet passes.
juce::Result checkWritable (const juce::File& destination)
{
    if (! destination.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + destination.getFullPathName() + ": no such directory");
    if (destination.isDirectory())
        return juce::Result::fail ("cannot write " + destination.getFullPathName() + ": it is a directory");
    if (! destination.getParentDirectory().hasWriteAccess())
        return juce::Result::fail ("cannot write " + destination.getFullPathName() + ": the folder is not writable");
    return juce::Result::ok();
}

// The switch has no default, so a compiler can warn when a FileFormat value is added without a
// case; wav leaves the switch for the shared return below.
std::unique_ptr<juce::AudioFormat> makeFormat (FileFormat format)
{
    switch (format)
    {
        case FileFormat::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case FileFormat::aiff:
            return std::make_unique<juce::AiffAudioFormat>();
        case FileFormat::wav:
            break;
    }
    return std::make_unique<juce::WavAudioFormat>();
}

juce::String formatName (FileFormat format)
{
    switch (format)
    {
        case FileFormat::flac:
            return "FLAC";
        case FileFormat::aiff:
            return "AIFF";
        case FileFormat::wav:
            break;
    }
    return "WAV";
}

// What DAWs read to place and stretch a clip: the ACID chunk in WAV files, plus the tempo and
// length in words wherever the format keeps text (FLAC through JUCE keeps none).
juce::StringPairArray describeTempo (FileFormat format, const Tempo& tempo, double beats, double seconds)
{
    // The ACID chunk counts whole beats, so the length is rounded: 8 bars of 4 give 32. A clip of
    // 0.4 beats would round to 0, hence the minimum of 1.
    const auto wholeBeats = juce::jmax (static_cast<juce::int64> (1), static_cast<juce::int64> (std::llround (beats)));
    const auto text = juce::String (tempo.bpm) + " BPM, " + juce::String (beats / tempo.beatsPerBar) + " bars of "
                      + juce::String (tempo.beatsPerBar) + "/4 (" + juce::String (wholeBeats) + " beats), " + juce::String (seconds, 3) + " s";

    juce::StringPairArray metadata;
    if (format == FileFormat::wav)
    {
        // Marks the clip as a stretchable loop without a root note rather than a one-shot, so that
        // the beat count and tempo below apply to it.
        metadata.set (juce::WavAudioFormat::acidOneShot, "0");
        metadata.set (juce::WavAudioFormat::acidStretch, "1");
        metadata.set (juce::WavAudioFormat::acidRootSet, "0");
        metadata.set (juce::WavAudioFormat::acidDiskBased, "0");
        metadata.set (juce::WavAudioFormat::acidizerFlag, "0");
        metadata.set (juce::WavAudioFormat::acidBeats, juce::String (wholeBeats));
        metadata.set (juce::WavAudioFormat::acidNumerator, juce::String (tempo.beatsPerBar));
        metadata.set (juce::WavAudioFormat::acidDenominator, "4");
        metadata.set (juce::WavAudioFormat::acidTempo, juce::String (tempo.bpm));
        metadata.set (juce::WavAudioFormat::bwavDescription, text);
        metadata.set (juce::WavAudioFormat::bwavOriginator, "liftora-render");
        metadata.set (juce::WavAudioFormat::riffInfoComment2, text);
        metadata.set (juce::WavAudioFormat::riffInfoSoftware, "liftora-render");
    }
    else if (format == FileFormat::aiff)
    {
        // AIFF carries the text as a numbered cue note at time 0. The count has to match the
        // CueNote entries that follow.
        metadata.set ("NumCueNotes", "1");
        metadata.set ("CueNote0TimeStamp", "0");
        metadata.set ("CueNote0Identifier", "0");
        metadata.set ("CueNote0Text", text);
    }
    return metadata;
}

// The largest absolute sample value over all channels, as a linear gain. It looks at the samples
// themselves, not at the waveform between them, and gives 0 for an empty buffer.
double peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return peak;
}

// Pools the samples of all channels into one mean instead of averaging a level per channel: a
// full-scale square wave on the left with a silent right gives the square root of 0.5, about -3
// dB. The sum is a double so that long renders do not lose small samples.
double rmsOf (const juce::AudioBuffer<float>& buffer)
{
    double sumOfSquares = 0.0;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sumOfSquares += static_cast<double> (samples[i]) * samples[i];
    }
    const auto count = static_cast<double> (buffer.getNumSamples()) * buffer.getNumChannels();
    // An empty buffer would otherwise divide 0 by 0.
    return count > 0.0 ? std::sqrt (sumOfSquares / count) : 0.0;
}
} // namespace

// -- Automation -------------------------------------------------------------------------------

float Automation::valueAt (double position) const
{
    // Expects positions as fractions in increasing order, which render sees to before calling. The
    // curve is flat outside its points: the first value holds before the first point and the last
    // value after the last one, so a single point is a constant.
    if (points.empty())
        return 0.0f;
    if (position <= points.front().position)
        return points.front().value;

    for (size_t i = 1; i < points.size(); ++i)
    {
        const auto& from = points[i - 1];
        const auto& to = points[i];
        // A position exactly on a point belongs to the next segment, so the segment chosen has
        // from.position <= position < to.position and the division below cannot be by 0.
        if (position >= to.position)
            continue;

        const auto t = (position - from.position) / (to.position - from.position);
        const auto start = static_cast<double> (from.value), end = static_cast<double> (to.value);
        // Equal steps in time multiply by equal factors. From 200 to 12000, the halfway value is
        // 200 times the square root of 60, about 1549, where the linear segment gives 6100.
        if (to.exponential)
            return static_cast<float> (start * std::pow (end / start, t));
        return static_cast<float> (start + (end - start) * t);
    }
    return points.back().value;
}

// A held parameter is stored as a curve of one point, so render needs no separate case for it. The
// name and range are not checked here, since they need the plug-in's own parameters; render does
// that.
juce::Result parseSetting (const juce::String& text, Automation& automation)
{
    juce::String id, value;
    if (auto split = splitAssignment (text, "name=value", id, value); split.failed())
        return split;

    const auto number = parseParameterValue (id, value);
    if (! number)
        return juce::Result::fail ("'" + value + "' is not a number (" + text + ")");

    automation.parameterID = id;
    automation.points = { Breakpoint { 0.0, false, static_cast<float> (*number), false } };
    return juce::Result::ok();
}

// A sweep is a curve of two points at fractions 0 and 1, so it spans the render whatever its
// length: "freq=200:12000:exp" becomes 200 at 0 and 12000 at 1, with the second point exponential.
juce::Result parseSweep (const juce::String& text, Automation& automation)
{
    juce::String id, value;
    if (auto split = splitAssignment (text, "name=from:to[:lin|exp]", id, value); split.failed())
        return split;

    juce::StringArray parts;
    parts.addTokens (value, ":", "");
    if (parts.size() < 2 || parts.size() > 3)
        return juce::Result::fail ("expected name=from:to[:lin|exp], got '" + text + "'");

    const auto from = parseParameterValue (id, parts[0]);
    const auto to = parseParameterValue (id, parts[1]);
    if (! from || ! to)
        return juce::Result::fail ("sweep ends must be numbers (" + text + ")");

    bool exponential = false;
    if (parts.size() == 3)
    {
        if (parts[2] == "exp")
            exponential = true;
        else if (parts[2] != "lin")
            return juce::Result::fail ("sweep shape must be 'lin' or 'exp', got '" + parts[2] + "'");
    }

    // The shape sits on the second point because exponential describes the segment that arrives at
    // a point.
    automation.parameterID = id;
    automation.points = { Breakpoint { 0.0, false, static_cast<float> (*from), false },
        Breakpoint { 1.0, false, static_cast<float> (*to), exponential } };

    // Tests the stored floats rather than the parsed doubles, because valueAt divides by them and
    // a very small double may become 0 as a float.
    if (exponential)
        return checkExponential (automation.points[0].value, automation.points[1].value);
    return juce::Result::ok();
}

// Reads the points from left to right and checks each against the one before. Rules that need the
// render's length, such as bars past its end, wait for render. After a failure the automation may
// hold some of the points, so the caller has to drop it.
juce::Result parseCurve (const juce::String& text, Automation& automation)
{
    juce::String id, value;
    if (auto split = splitAssignment (text, "name=POS:VALUE[:exp],POS:VALUE[:exp],...", id, value); split.failed())
        return split;

    juce::StringArray items;
    items.addTokens (value, ",", "");
    if (items.isEmpty())
        return juce::Result::fail ("a curve needs at least one POS:VALUE point (" + text + ")");

    automation.parameterID = id;
    automation.points.clear();

    for (const auto& item : items)
    {
        juce::StringArray parts;
        parts.addTokens (item.trim(), ":", "");
        if (parts.size() < 2 || parts.size() > 3 || (parts.size() == 3 && parts[2] != "exp"))
            return juce::Result::fail ("a curve point is POS:VALUE or POS:VALUE:exp, got '" + item + "'");

        Breakpoint point;
        auto positionText = parts[0].trim();
        // A trailing b in either case marks bars: "6.5b" is stored as 6.5 with inBars set, and
        // render later turns it into a fraction.
        point.inBars = positionText.endsWithIgnoreCase ("b");
        if (point.inBars)
            positionText = positionText.dropLastCharacters (1);

        const auto position = parseNumber (positionText);
        if (! position)
            return juce::Result::fail ("'" + parts[0] + "' is not a position: a fraction 0..1 or bars like 6.5b");
        const auto number = parseParameterValue (id, parts[1].trim());
        if (! number)
            return juce::Result::fail ("'" + parts[1] + "' is not a number (" + item + ")");

        point.position = *position;
        point.value = static_cast<float> (*number);
        // By now a third part can only be "exp", as anything else was refused above.
        point.exponential = parts.size() == 3;

        // Fractions have a known upper end of 1. For bars only the lower end can be checked, since
        // the render's length is not known yet.
        if (point.position < 0.0 || (! point.inBars && point.position > 1.0))
            return juce::Result::fail ("position " + parts[0] + " is outside the render (0..1, or bars from 0b)");

        if (! automation.points.empty())
        {
            const auto& previous = automation.points.back();
            // Two positions in the same unit must strictly increase. A fraction next to a bar
            // position cannot be compared without the tempo and length, so such a pair passes here
            // and is compared in render.
            if (previous.inBars == point.inBars && point.position <= previous.position)
                return juce::Result::fail ("curve positions must increase: " + parts[0] + " comes after " + juce::String (previous.position) + (previous.inBars ? "b" : ""));
            if (point.exponential)
                if (auto exponential = checkExponential (previous.value, point.value); exponential.failed())
                    return exponential;
        }
        else if (point.exponential)
        {
            return juce::Result::fail ("':exp' shapes the segment arriving at a point; the first point has none (" + item + ")");
        }

        automation.points.push_back (point);
    }
    return juce::Result::ok();
}

// Goes by the name alone, in either case, and does not open the file, so it works for outputs that
// do not exist yet.
std::optional<FileFormat> formatForFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        return FileFormat::wav;
    if (extension == ".flac")
        return FileFormat::flac;
    if (extension == ".aiff" || extension == ".aif")
        return FileFormat::aiff;
    return std::nullopt;
}

// Rounds to the nearest sample, halves up. 8 bars of 4 at 128 BPM and 48 kHz are 8 x 4 x 60 x
// 48000 / 128 = 720000; one bar at 174 BPM is 66206.9, which becomes 66207. Dividing last keeps
// the product exact for whole-number inputs, leaving a single rounding.
juce::int64 Tempo::samplesForBars (double numBars, double sampleRate) const
{
    return static_cast<juce::int64> (std::floor (numBars * beatsPerBar * 60.0 * sampleRate / bpm + 0.5));
}

// Gives the integrated loudness in LUFS, or nothing when the meter has no finite answer, as for
// silence, where libebur128 reports minus infinity. Callers must treat the missing value as
// unmeasurable, not as 0.
std::optional<double> measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto numChannels = buffer.getNumChannels();
    auto* state = ebur128_init (static_cast<unsigned int> (numChannels), static_cast<unsigned long> (sampleRate), EBUR128_MODE_I);
    if (state == nullptr)
        return std::nullopt;

    // A mono file is heard from both speakers; R128 counts it as two channels of the same signal.
    if (numChannels == 1)
        ebur128_set_channel (state, 0, EBUR128_DUAL_MONO);

    // The meter wants interleaved frames while JUCE keeps channels apart, so the samples are woven
    // together in chunks, which avoids a second copy of the whole render in memory.
    constexpr int chunk = 4096;
    std::vector<float> interleaved (static_cast<size_t> (chunk) * static_cast<size_t> (numChannels));
    for (int start = 0; start < buffer.getNumSamples(); start += chunk)
    {
        // The last chunk may be shorter; what the vector still holds beyond count belongs to the
        // previous chunk and is not passed on.
        const auto count = juce::jmin (chunk, buffer.getNumSamples() - start);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel, start);
            for (int i = 0; i < count; ++i)
                interleaved[static_cast<size_t> (i) * static_cast<size_t> (numChannels) + static_cast<size_t> (channel)] = samples[i];
        }
        ebur128_add_frames_float (state, interleaved.data(), static_cast<size_t> (count));
    }

    double loudness = 0.0;
    const auto status = ebur128_loudness_global (state, &loudness);
    // The state is freed before the status is tested, so both ways out release it.
    ebur128_destroy (&state);
    if (status != EBUR128_SUCCESS || ! std::isfinite (loudness))
        return std::nullopt;
    return loudness;
}

// Gives the callback a stream to a hidden temporary file beside the destination and renames it
// only after a complete write. On an early return the TemporaryFile deletes its file, and an
// existing destination stays as it was.
juce::Result writeAtomically (const juce::File& destination, const std::function<bool (juce::OutputStream&)>& write)
{
    juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);
    {
        // The inner scope closes the stream before the rename, because Windows does not replace a
        // file from one that is still open.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || ! write (*stream))
            return juce::Result::fail ("cannot write " + destination.getFullPathName());
        // Output is buffered, so a full disk may show only on flushing; the status is therefore
        // read afterwards.
        stream->flush();
        if (stream->getStatus().failed())
            return juce::Result::fail ("cannot write " + destination.getFullPathName() + ": " + stream->getStatus().getErrorMessage());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + destination.getFullPathName());
    return juce::Result::ok();
}

// -- Command line -----------------------------------------------------------------------------

juce::String usageText()
{
    // The limits and defaults quoted here are plain text, not taken from the constants or the
    // options. A change to a range in parseArguments has to be repeated here by hand.
    return "usage: liftora-render (--input IN | --silence SECONDS | --bars N --bpm B) -o OUT [options]\n"
           "       liftora-render --pack RECIPE.json -o DIR [--quiet]\n"
           "\n"
           "  --input FILE            audio to process (mono or stereo WAV, FLAC or AIFF)\n"
           "                            e.g. --input vocal.wav\n"
           "  --silence SECONDS       process generated silence, up to 3600 s      e.g. --silence 8\n"
           "  --bars N                with --bpm: that many bars of silence; the length is\n"
           "                          N x beats-per-bar x 60 / BPM seconds, rounded to the nearest\n"
           "                          sample, halves up (with --input: describes the file)\n"
           "                            e.g. --bars 8 --bpm 128   (15 s, 720000 samples at 48 kHz)\n"
           "  --bpm B                 tempo, 20..999; tags WAV files with it         e.g. --bpm 174\n"
           "  --beats-per-bar N       beats in a bar, 1..32 (default 4)           e.g. --beats-per-bar 3\n"
           "  --channels 1|2          channels of the generated silence (default 2) e.g. --channels 1\n"
           "  --sample-rate HZ        rate of the generated silence, 22050..192000 (default 48000)\n"
           "                            e.g. --sample-rate 44100\n"
           "  --block N               block size, 1..65536 (default 512)            e.g. --block 256\n"
           "  --bits 16|24|32         sample format; 32 is float, WAV only (default 24) e.g. --bits 16\n"
           "  --set NAME=VALUE        hold a parameter          e.g. --set freq=800 --set tone=P\n"
           "  --sweep NAME=A:B[:lin|exp]  move a parameter from A to B over the render\n"
           "                            e.g. --sweep freq=200:12000:exp\n"
           "  --curve NAME=POS:VALUE[:exp],...  breakpoints; POS is a fraction 0..1 of the render or,\n"
           "                          with --bpm, bars from the start like 6b or 6.5b; ':exp' makes\n"
           "                          the segment arriving at that point exponential, others are linear\n"
           "                            e.g. --curve noise=0:-36,0.5:-6 --curve freq=0b:300,8b:12000:exp\n"
           "  --peak DBFS             scale the finished render to this sample peak  e.g. --peak -1\n"
           "  --loudness LUFS         scale it to this integrated loudness (EBU R128) e.g. --loudness -14\n"
           "                          (16 and 24-bit files refuse a target that would clip)\n"
           "  --seed N                reproducible noise                            e.g. --seed 1\n"
           "  --state FILE            start from a saved plug-in state     e.g. --state riser.state\n"
           "  --save-state FILE       write the plug-in state at the end   e.g. --save-state riser.state\n"
           "  --spectrogram FILE.png  draw the output's spectrogram        e.g. --spectrogram riser.png\n"
           "  -o, --output FILE       the output; .wav, .flac or .aiff picks the format  e.g. -o riser.flac\n"
           "  --pack RECIPE.json      render every riser x tempo of a recipe into the folder -o DIR,\n"
           "                          with pack.json and contact-sheet.png   e.g. --pack risers.json -o out\n"
           "  --quiet                 no progress bar (it is drawn on a terminal only)\n"
           "parameters: noise tone mix freq width peak input output\n"
           "example: liftora-render --bars 8 --bpm 128 --set tone=P --set mix=100 --curve noise=0b:-36,2b:-6 \\\n"
           "             --sweep freq=200:12000:exp --loudness -14 -o riser.wav\n";
}

// Works in two passes: the loop checks options one at a time, and the tests after it cover rules
// between them, so the order on the command line does not matter. A repeated option replaces its
// earlier value, while --set, --sweep and --curve add up. After a failure the options may be
// partly filled.
juce::Result parseArguments (const juce::StringArray& arguments, RenderOptions& options)
{
    bool haveInput = false, haveSilence = false;
    std::optional<double> bpm;
    int beatsPerBar = 4;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];

        // Handled before the test for a following value because it is the one option here that
        // takes none.
        if (option == "--quiet")
        {
            options.showProgress = false;
            continue;
        }

        if (i + 1 >= arguments.size())
            return juce::Result::fail (option.startsWith ("-") ? option + " needs a value" : "unexpected argument '" + option + "'");

        // The next argument is taken as the value even when it begins with a dash, which "--peak
        // -1" and "--seed -5" need.
        const auto& value = arguments[++i];
        // Starts at 0 so that the casts after a failed parseInteger still read a defined value;
        // the failure itself is returned at the end of the loop body.
        juce::int64 number = 0;
        auto result = juce::Result::ok();

        if (option == "--input")
        {
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            haveInput = true;
        }
        else if (option == "--silence")
        {
            const auto seconds = parseNumber (value);
            if (! seconds || *seconds <= 0.0)
                return juce::Result::fail ("--silence expects a length in seconds above 0, got '" + value + "'");
            options.silenceSeconds = *seconds;
            haveSilence = true;
        }
        else if (option == "--bars")
        {
            const auto bars = parseNumber (value);
            if (! bars || *bars <= 0.0)
                return juce::Result::fail ("--bars expects a number of bars above 0, got '" + value + "'");
            options.bars = *bars;
        }
        else if (option == "--bpm")
        {
            // Kept aside rather than stored as a Tempo at once, because --beats-per-bar may follow
            // later.
            bpm = parseNumber (value);
            if (! bpm || *bpm < lowestTempo || *bpm > highestTempo)
                return juce::Result::fail ("--bpm expects a tempo from 20 to 999, got '" + value + "'");
        }
        else if (option == "--beats-per-bar")
        {
            result = parseInteger (option, value, 1, 32, number);
            beatsPerBar = static_cast<int> (number);
        }
        else if (option == "--channels")
        {
            result = parseInteger (option, value, 1, 2, number);
            options.numChannels = static_cast<int> (number);
        }
        else if (option == "--sample-rate")
        {
            result = parseInteger (option, value, static_cast<juce::int64> (lowestSampleRate), static_cast<juce::int64> (highestSampleRate), number);
            options.sampleRate = static_cast<double> (number);
            options.sampleRateGiven = true;
        }
        else if (option == "--block")
        {
            result = parseInteger (option, value, 1, 65536, number);
            options.blockSize = static_cast<int> (number);
        }
        else if (option == "--bits")
        {
            // The range lets through numbers such as 20, so the three permitted depths are checked
            // as a second step, and only if the first left no error of its own.
            result = parseInteger (option, value, 16, 32, number);
            if (result.wasOk() && number != 16 && number != 24 && number != 32)
                result = juce::Result::fail ("--bits expects 16, 24 or 32, got '" + value + "'");
            options.bitDepth = static_cast<int> (number);
        }
        else if (option == "--set" || option == "--sweep" || option == "--curve")
        {
            Automation automation;
            result = option == "--set" ? parseSetting (value, automation) : option == "--sweep" ? parseSweep (value, automation)
                                                                                                : parseCurve (value, automation);
            // Returned here rather than at the loop's end, to put the option and its full text
            // before the message and to keep a half-read curve out of the list.
            if (result.failed())
                return juce::Result::fail (option + " " + value + ": " + result.getErrorMessage());
            options.automation.push_back (automation);
        }
        else if (option == "--peak" || option == "--loudness")
        {
            // One range serves both units; the conditional below then picks which of the two
            // optional targets receives the number.
            const auto target = parseNumber (value);
            if (! target || *target > 24.0 || *target < -70.0)
                return juce::Result::fail (option + " expects a level from -70 to 24, got '" + value + "'");
            (option == "--peak" ? options.peakTargetDb : options.loudnessTargetLufs) = *target;
        }
        else if (option == "--seed")
        {
            result = parseInteger (option, value, std::numeric_limits<juce::int32>::min(), std::numeric_limits<juce::int32>::max(), number);
            options.seed = number;
        }
        else if (option == "--state")
            options.stateToLoad = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--save-state")
            options.stateToSave = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "-o" || option == "--output")
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--spectrogram")
            options.spectrogram = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return juce::Result::fail ("unknown option '" + option + "'");

        if (result.failed())
            return result;
    }

    // Without --bpm no Tempo exists, and a --beats-per-bar given alone has no effect.
    if (bpm)
        options.tempo = Tempo { *bpm, beatsPerBar };

    // With an input file, --bars only describes its length for the metadata, so it does not count
    // as a second source.
    const bool haveBars = options.bars.has_value() && ! haveInput;
    // The flags add up as 0 or 1, so the sum is the number of sources: none gives 0, and --silence
    // together with --bars gives 2, and both are refused.
    if (haveInput + haveSilence + haveBars != 1)
        return juce::Result::fail ("give one of --input FILE, --silence SECONDS or --bars N --bpm B");
    if (options.bars && ! options.tempo)
        return juce::Result::fail ("--bars needs a tempo: add --bpm B");
    if (options.output == juce::File())
        return juce::Result::fail ("give the output file with -o FILE");
    if (haveInput && options.sampleRateGiven)
        return juce::Result::fail ("--sample-rate applies to generated silence; an input file brings its own rate");
    if (options.peakTargetDb && options.loudnessTargetLufs)
        return juce::Result::fail ("give either --peak or --loudness, not both");

    // The tests above must come first: they ensure that a tempo exists when haveBars is true. An
    // input file's length is not known here; render checks it after opening the file.
    const auto seconds = haveBars ? *options.bars * options.tempo->secondsPerBar() : options.silenceSeconds;
    if (seconds > longestRenderSeconds)
        return juce::Result::fail ("the render would last " + juce::String (seconds, 1) + " s; the longest is one hour");

    // Bar positions mean nothing without a tempo. The search covers every curve after the loop,
    // since --bpm may stand after --curve.
    for (const auto& automation : options.automation)
        for (const auto& point : automation.points)
            if (point.inBars && ! options.tempo)
                return juce::Result::fail ("the curve for '" + automation.parameterID + "' has bar positions: add --bpm B");

    const auto format = formatForFile (options.output);
    if (! format)
        return juce::Result::fail ("unknown output format '" + options.output.getFileExtension() + "' (known: .wav, .flac, .aiff)");
    if (*format != FileFormat::wav && options.bitDepth == 32)
        return juce::Result::fail (formatName (*format) + " files hold 16 or 24-bit samples; 32-bit float is for .wav");

    return juce::Result::ok();
}

// Expects a summary filled by a successful render, as it divides by the sample rate. Loudness and
// the level note appear only when present, so a silent render shows no LUFS part.
juce::String RenderSummary::describe (const juce::File& output) const
{
    return juce::String (static_cast<double> (numSamples) / sampleRate, 2) + " s, "
           + juce::String (numChannels) + " ch, " + juce::String (static_cast<int> (sampleRate)) + " Hz -> "
           + output.getFullPathName()
           + " | peak " + juce::String (peakDb, 2) + " dBFS | RMS " + juce::String (rmsDb, 2) + " dBFS"
           + (loudnessLufs ? " | " + juce::String (*loudnessLufs, 2) + " LUFS" : juce::String())
           + (levelNote.isNotEmpty() ? " | " + levelNote : juce::String()) + " | "
           + juce::String (realTimeFactor, 1) + "x real time";
}

// -- Rendering --------------------------------------------------------------------------------

juce::Result render (const RenderOptions& options, RenderSummary& summary, const std::function<void (double)>& progress, const BlockObserver& observeBlock)
{
    // Refuse early rather than after a long render.
    for (const auto& destination : { options.output, options.stateToSave, options.spectrogram })
        if (destination != juce::File())
            if (auto writable = checkWritable (destination); writable.failed())
                return writable;

    // Looked up here as well as in parseArguments, so render does not rely on how its options were
    // made, and an unknown extension fails before any audio is processed.
    const auto fileFormat = formatForFile (options.output);
    if (! fileFormat)
        return juce::Result::fail ("unknown output format '" + options.output.getFileExtension() + "' (known: .wav, .flac, .aiff)");

    // -- Input ------------------------------------------------------------------------------
    juce::AudioFormatManager formats;
    // createReaderFor asks only registered formats, so this has to come before an input file is
    // opened.
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;

    auto numChannels = options.numChannels;
    auto sampleRate = options.sampleRate;
    // Bars take the tempo's own rounding; otherwise the seconds are rounded, so 8 s at 48 kHz give
    // 384000 samples. An input file replaces this length below.
    auto totalSamples = options.bars && options.tempo ? options.tempo->samplesForBars (*options.bars, sampleRate)
                                                      : static_cast<juce::int64> (std::llround (options.silenceSeconds * options.sampleRate));

    // A file brings its own channels, rate and length, which replace the three values set above.
    // Everything later must use these locals rather than the fields in options.
    if (options.input != juce::File())
    {
        if (! options.input.existsAsFile())
            return juce::Result::fail ("cannot read " + options.input.getFullPathName() + ": no such file");

        reader.reset (formats.createReaderFor (options.input));
        if (reader == nullptr)
            return juce::Result::fail ("cannot read " + options.input.getFullPathName() + ": not an audio file this tool knows");
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return juce::Result::fail ("cannot process " + options.input.getFullPathName() + ": " + juce::String (reader->numChannels) + " channels (mono or stereo only)");
        if (reader->sampleRate < lowestSampleRate || reader->sampleRate > highestSampleRate)
            return juce::Result::fail ("cannot process " + options.input.getFullPathName() + ": sample rate " + juce::String (reader->sampleRate) + " Hz is outside 22050..192000");

        numChannels = static_cast<int> (reader->numChannels);
        sampleRate = reader->sampleRate;
        totalSamples = reader->lengthInSamples;
    }

    // Repeated with the real sample count, which for a file is known only now. It also keeps the
    // later casts to int in range: an hour at 192000 Hz is 691200000 samples, below the int limit
    // of about 2.1 billion.
    if (static_cast<double> (totalSamples) > longestRenderSeconds * sampleRate)
        return juce::Result::fail ("the render would last " + juce::String (static_cast<double> (totalSamples) / sampleRate, 1) + " s; the longest is one hour");
    // Positions are later divided by the sample count, so 0 must not get through. A silence of
    // 0.00001 s at 48 kHz is 0.48 samples and rounds to 0.
    if (totalSamples < 1)
        return juce::Result::fail ("the render would be shorter than one sample");

    // -- The plug-in, set up as a host would --------------------------------------------------
    LiftoraAudioProcessor processor;

    // Input and output share one layout because processBlock reads and writes the same buffer. The
    // layout has to be settled before prepareToPlay.
    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refused a " + juce::String (numChannels) + "-channel layout");

    // Bar positions become fractions of this render, now that its length is known.
    struct Automated
    {
        // Points into the processor, which owns the parameter; the processor is declared before
        // this list and so outlives it.
        juce::RangedAudioParameter* parameter;
        Automation automation;
    };
    std::vector<Automated> automated;

    // Checks every curve against the actual parameters and length before any audio is processed,
    // so a mistyped name costs no rendering time.
    for (const auto& automation : options.automation)
    {
        auto* parameter = processor.apvts.getParameter (automation.parameterID);
        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter '" + automation.parameterID + "' (known: noise tone mix freq width peak input output)");

        // The options are const and keep their bar positions; the copy is what gets rewritten as
        // fractions.
        auto resolved = automation;
        const auto& range = parameter->getNormalisableRange();
        for (size_t i = 0; i < resolved.points.size(); ++i)
        {
            auto& point = resolved.points[i];
            // Taken before the position is converted, so that messages quote the position in the
            // unit it was given in.
            const auto shown = juce::String (point.position) + (point.inBars ? "b" : "");

            // Checking the points covers the whole curve, since linear and exponential segments
            // stay between their two ends. Without this, a value outside the range would be
            // clamped without a word on its way into the parameter.
            if (point.value < range.start || point.value > range.end)
                return juce::Result::fail ("value " + juce::String (point.value) + " for '" + automation.parameterID + "' is outside its range " + rangeText (*parameter));

            if (point.inBars)
            {
                if (! options.tempo)
                    return juce::Result::fail ("the curve for '" + automation.parameterID + "' has bar positions but no tempo");
                // The position in samples, not rounded: bar 4 at 128 BPM, four beats to the bar
                // and 48 kHz is 4 x 1.875 x 48000 = 360000, which is 0.5 of an 8-bar render.
                const auto sample = point.position * options.tempo->secondsPerBar() * sampleRate;
                // The render's own length is rounded to whole samples: its last bar line is inside it.
                if (sample > static_cast<double> (totalSamples) + 0.5)
                    return juce::Result::fail ("curve position " + shown + " for '" + automation.parameterID + "' is outside the render ("
                                               + juce::String (static_cast<double> (totalSamples) / sampleRate / options.tempo->secondsPerBar(), 2) + " bars)");
                // When the length was rounded down, the last bar line lies just past it: one bar
                // at 130 BPM and 48 kHz is 88615.38 samples in a render of 88615. The limit brings
                // that back to 1.
                point.position = juce::jmin (1.0, sample / static_cast<double> (totalSamples));
                point.inBars = false;
            }

            // Compares positions after conversion, which catches mixed units: 0.5 followed by 4b
            // in an 8-bar render are the same place. The previous point is already a fraction
            // because the loop goes in order.
            if (i > 0 && point.position <= resolved.points[i - 1].position)
                return juce::Result::fail ("curve positions for '" + automation.parameterID + "' must increase: " + shown + " does not come after the point before it");
        }
        automated.push_back ({ parameter, std::move (resolved) });
    }

    // Loaded before the first automate call, so parameters that are automated override the saved
    // state while the others keep what it holds.
    if (options.stateToLoad != juce::File())
    {
        juce::MemoryBlock state;
        if (! options.stateToLoad.loadFileAsData (state))
            return juce::Result::fail ("cannot read " + options.stateToLoad.getFullPathName());
        // setStateInformation returns nothing, so a wrong file has to be recognised here. The size
        // is tested first, so that memcmp does not read past the end of a very short file.
        if (state.getSize() < 9 || std::memcmp (state.getData(), "VC2!", 4) != 0)
            return juce::Result::fail (options.stateToLoad.getFullPathName() + " is not a saved Liftora state");
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    // Sets each automated parameter to its curve's value at a fraction of the render. Curves are
    // in the parameter's own units while JUCE parameters take 0 to 1, hence the conversion. If two
    // entries name the same parameter, the later one wins.
    const auto automate = [&automated] (double position)
    {
        for (const auto& [parameter, automation] : automated)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (automation.valueAt (position)));
    };

    // The opening values are set before preparation, so whatever prepareToPlay derives from
    // parameters starts from them and not from defaults or the loaded state.
    automate (0.0);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);
    // Comes after prepareToPlay, so that nothing done in preparation can follow the seed and
    // disturb a repeatable result.
    if (options.seed)
        processor.engine.reseed (*options.seed);

    // -- Render, whole, so that a level target can scale it before anything is written ----------
    juce::AudioBuffer<float> rendered (numChannels, static_cast<int> (totalSamples));
    // Both branches matter, as a new AudioBuffer holds undefined samples until it is filled. The
    // last argument asks for the right channel only when there is one.
    if (reader != nullptr)
        reader->read (&rendered, 0, rendered.getNumSamples(), 0, true, numChannels > 1);
    else
        rendered.clear();

    juce::MidiBuffer midi;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // The last block may be short: 720000 samples in blocks of 512 are 1406 full blocks and one of
    // 128. Parameters are set once per block, so the block size is also the step of the
    // automation, about 10.7 ms here.
    for (juce::int64 position = 0; position < totalSamples; position += options.blockSize)
    {
        const auto numSamples = static_cast<int> (juce::jmin (static_cast<juce::int64> (options.blockSize), totalSamples - position));
        // Refers to the samples inside rendered without copying them, so processing overwrites the
        // source with the result in place.
        juce::AudioBuffer<float> block (rendered.getArrayOfWritePointers(), numChannels, static_cast<int> (position), numSamples);

        // Uses the block's first sample, and the values hold until the next block. The observer is
        // called after this and before the audio is processed, so it sees the parameters this
        // block will use.
        automate (static_cast<double> (position) / static_cast<double> (totalSamples));
        if (observeBlock)
            observeBlock (position, processor);
        processor.processBlock (block, midi);

        // Counts the block just finished, so the last call reports exactly 1.
        if (progress)
            progress (static_cast<double> (position + numSamples) / static_cast<double> (totalSamples));
    }

    processor.releaseResources();

    // -- Level ----------------------------------------------------------------------------------
    auto peak = peakOf (rendered);
    // Measured even without a target, because the summary reports it; a missing value is an error
    // only when loudness is the target.
    auto loudness = measureLoudness (rendered, sampleRate);
    double gain = 1.0;

    if (options.peakTargetDb || options.loudnessTargetLufs)
    {
        const auto byLoudness = options.loudnessTargetLufs.has_value();
        const auto target = byLoudness ? *options.loudnessTargetLufs : *options.peakTargetDb;
        const auto option = byLoudness ? juce::String ("--loudness ") + juce::String (target) + " LUFS" : juce::String ("--peak ") + juce::String (target) + " dBFS";

        // Neither target can be reached from silence, as no finite gain lifts it, so this fails
        // with a message before the gain is worked out.
        if (byLoudness && ! loudness)
            return juce::Result::fail ("cannot reach " + option + ": the render is too short or too quiet to measure its loudness");
        if (! byLoudness && peak <= 0.0)
            return juce::Result::fail ("cannot reach " + option + ": the render is silent");

        // The gain is the difference in decibels: from -20.5 LUFS to a target of -14 it is +6.5
        // dB, a factor of about 2.11.
        const auto measured = byLoudness ? *loudness : juce::Decibels::gainToDecibels (peak);
        const auto gainDb = target - measured;
        gain = std::pow (10.0, gainDb / 20.0);

        // Integer samples stop at full scale; only a float file can hold what lies above it.
        const auto peakAfter = peak * gain;
        // The small margin admits a target of 0 dBFS whose product lands a hair above 1 through
        // rounding. A peak of 0.5 raised by 6.5 dB reaches about 1.06, or +0.48 dBFS, and is
        // refused for 16 and 24 bits.
        if (options.bitDepth != 32 && peakAfter > 1.0 + 1.0e-6)
            return juce::Result::fail (option + " needs " + signedDb (gainDb) + " dB of gain, which puts the sample peak at "
                                       + signedDb (juce::Decibels::gainToDecibels (peakAfter)) + " dBFS, above 0 dBFS in a "
                                       + juce::String (options.bitDepth) + "-bit file (lower the target or use --bits 32 with .wav)");

        rendered.applyGain (static_cast<float> (gain));
        // Measured again from the samples, since they were scaled by the gain rounded to float.
        peak = peakOf (rendered);
        // Gain moves integrated loudness by exactly its own dB (the gates are relative, or at -70 LUFS
        // far below any target), which spares a second pass of the meter.
        if (loudness)
            *loudness += gainDb;
        summary.gainDb = gainDb;
        summary.levelNote = (byLoudness ? "measured " + juce::String (measured, 2) + " LUFS" : "measured peak " + juce::String (measured, 2) + " dBFS")
                            + ", gain " + signedDb (gainDb) + " dB";
    }

    // Covers processing and the level stage; reading the input came before the clock started, and
    // writing files comes after.
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    // -- Outputs, each renamed into place only when complete ------------------------------------
    juce::StringPairArray metadata;
    if (options.tempo)
    {
        const auto seconds = static_cast<double> (totalSamples) / sampleRate;
        // Known bars give the beats exactly; otherwise they follow from the duration, so a file of
        // 15 s at 128 BPM counts 32 beats.
        const auto beats = options.bars ? *options.bars * options.tempo->beatsPerBar : seconds * options.tempo->bpm / 60.0;
        metadata = describeTempo (*fileFormat, *options.tempo, beats, seconds);
    }

    const auto format = makeFormat (*fileFormat);
    // Lives until render returns, because the rename waits for the state and the pictures. Any
    // failure before then deletes the temporary file and leaves the old output in place.
    juce::TemporaryFile temporary (options.output, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return juce::Result::fail ("cannot write " + options.output.getFullPathName());
        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), options.bitDepth, metadata, 0));
        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + options.output.getFullPathName() + " as " + formatName (*fileFormat));
        // createWriterFor takes the stream over only when it succeeds. Releasing it after the null
        // test means it is deleted exactly once: by the unique_ptr on failure, by the writer on
        // success.
        juce::ignoreUnused (stream.release()); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (rendered, 0, rendered.getNumSamples()))
            return juce::Result::fail ("cannot write " + options.output.getFullPathName());
    } // closing the writer finishes the header

    // Taken after the render, so automated parameters are saved with the values of the last block.
    if (options.stateToSave != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto saved = writeAtomically (options.stateToSave, [&state] (juce::OutputStream& out)
            { return out.write (state.getData(), state.getSize()); });
        if (saved.failed())
            return saved;
    }

    if (options.spectrogram != juce::File() || options.thumbnailWidth > 0)
    {
        // Starts at zero and adds each channel divided by their number, so the picture shows the
        // average: 0.8 and 0.4 give 0.6. Dividing keeps a stereo render no louder than a mono one.
        std::vector<float> mono (static_cast<size_t> (totalSamples));
        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = rendered.getReadPointer (channel);
            for (size_t i = 0; i < mono.size(); ++i)
                mono[i] += samples[i] / static_cast<float> (numChannels);
        }
        if (options.thumbnailWidth > 0)
        {
            // One frame per column is all a thumbnail shows.
            const auto hop = juce::jmax (Sonogram::hopSize, static_cast<int> (totalSamples / options.thumbnailWidth));
            // A long render takes a wider step between frames, total samples over width, which
            // spares work. For a short one that quotient falls below Sonogram::hopSize, which then
            // remains the step.
            summary.thumbnail = Sonogram (mono.data(), static_cast<int> (mono.size()), sampleRate, hop).draw (options.thumbnailWidth, options.thumbnailHeight);
        }

        if (options.spectrogram != juce::File())
        {
            // The full picture uses the default step, so it is analysed separately from the
            // thumbnail and not derived from it.
            const auto image = Sonogram (mono.data(), static_cast<int> (mono.size()), sampleRate).draw (1200, 600);
            juce::PNGImageFormat png;
            auto drawn = writeAtomically (options.spectrogram, [&] (juce::OutputStream& out)
                { return png.writeImageToStream (image, out); });
            if (drawn.failed())
                return drawn;
        }
    }

    // The output is renamed last, so it appears only once the state and the pictures have been
    // written. If this step itself fails, those files have already been replaced.
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + options.output.getFullPathName());

    // The measurements are stored only on success; the thumbnail and gain fields are set earlier,
    // so the caller should read the summary only when the result is ok.
    summary.numSamples = totalSamples;
    summary.numChannels = numChannels;
    summary.sampleRate = sampleRate;
    summary.peakDb = toDecibels (peak);
    // Taken from the buffer after any gain, like the peak, so the figures describe the samples
    // handed to the file writer.
    summary.rmsDb = toDecibels (rmsOf (rendered));
    summary.loudnessLufs = loudness;
    // Audio length over processing time: 15 s rendered in 0.5 s is 30. A clock that shows no time
    // passed gives 0 instead of a division by 0.
    summary.realTimeFactor = elapsedSeconds > 0.0 ? (static_cast<double> (totalSamples) / sampleRate) / elapsedSeconds : 0.0;
    return juce::Result::ok();
}
