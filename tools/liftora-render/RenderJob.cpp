#include "RenderJob.h"

#include "PluginProcessor.h"
#include "Sonogram.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

// Noise colours may be given by their letters as well, as the plug-in shows them.
std::optional<double> parseParameterValue (const juce::String& id, const juce::String& text)
{
    if (id == toneID && (text == "W" || text == "P" || text == "B"))
        return ParameterText::valueFromColour (text);

    return parseNumber (text);
}

juce::Result parseAssignment (const juce::String& option, const juce::String& text, bool isSweep, Automation& automation)
{
    const auto id = text.upToFirstOccurrenceOf ("=", false, false).trim();
    const auto value = text.fromFirstOccurrenceOf ("=", false, false).trim();

    if (id.isEmpty() || ! text.contains ("="))
        return juce::Result::fail (option + " expects name=" + (isSweep ? "from:to[:lin|exp]" : "value") + ", got '" + text + "'");

    automation.parameterID = id;

    if (! isSweep)
    {
        const auto number = parseParameterValue (id, value);
        if (! number)
            return juce::Result::fail ("'" + value + "' is not a number (" + option + " " + text + ")");
        automation.start = automation.end = static_cast<float> (*number);
        automation.shape = Automation::Shape::constant;
        return juce::Result::ok();
    }

    juce::StringArray parts;
    parts.addTokens (value, ":", "");
    if (parts.size() < 2 || parts.size() > 3)
        return juce::Result::fail (option + " expects name=from:to[:lin|exp], got '" + text + "'");

    const auto from = parseParameterValue (id, parts[0]);
    const auto to = parseParameterValue (id, parts[1]);
    if (! from || ! to)
        return juce::Result::fail ("sweep ends must be numbers (" + option + " " + text + ")");

    automation.start = static_cast<float> (*from);
    automation.end = static_cast<float> (*to);
    automation.shape = Automation::Shape::linear;

    if (parts.size() == 3)
    {
        if (parts[2] == "exp")
            automation.shape = Automation::Shape::exponential;
        else if (parts[2] != "lin")
            return juce::Result::fail ("sweep shape must be 'lin' or 'exp', got '" + parts[2] + "'");
    }

    if (automation.shape == Automation::Shape::exponential && ! (automation.start * automation.end > 0.0f))
        return juce::Result::fail ("an exponential sweep needs two ends of the same sign, neither 0 (" + text + ")");

    return juce::Result::ok();
}

juce::Result parseInteger (const juce::String& option, const juce::String& text, juce::int64 low, juce::int64 high, juce::int64& result)
{
    const auto number = parseNumber (text);
    if (! number || *number != std::floor (*number) || *number < static_cast<double> (low) || *number > static_cast<double> (high))
        return juce::Result::fail (option + " expects a whole number from " + juce::String (low) + " to " + juce::String (high) + ", got '" + text + "'");
    result = static_cast<juce::int64> (*number);
    return juce::Result::ok();
}

constexpr double lowestSampleRate = 22050.0;
constexpr double highestSampleRate = 192000.0;

juce::String rangeText (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return juce::String (range.start) + " to " + juce::String (range.end);
}

float toDecibels (double gain)
{
    return static_cast<float> (juce::Decibels::gainToDecibels (gain, -100.0));
}

juce::Result checkWritable (const juce::File& destination)
{
    if (! destination.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + destination.getFullPathName() + ": no such directory");
    if (destination.isDirectory())
        return juce::Result::fail ("cannot write " + destination.getFullPathName() + ": it is a directory");
    return juce::Result::ok();
}

// Writes through a file beside the destination, renamed into place only once it is complete.
juce::Result writeAtomically (const juce::File& destination, const std::function<bool (juce::OutputStream&)>& write)
{
    juce::TemporaryFile temporary (destination, juce::TemporaryFile::useHiddenFile);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || ! write (*stream))
            return juce::Result::fail ("cannot write " + destination.getFullPathName());
        stream->flush();
        if (stream->getStatus().failed())
            return juce::Result::fail ("cannot write " + destination.getFullPathName() + ": " + stream->getStatus().getErrorMessage());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + destination.getFullPathName());
    return juce::Result::ok();
}
} // namespace

float Automation::valueAt (double position) const
{
    switch (shape)
    {
        case Shape::linear:
            return static_cast<float> (start + (end - start) * position);
        case Shape::exponential:
            return static_cast<float> (start * std::pow (static_cast<double> (end) / start, position));
        case Shape::constant:
            break;
    }
    return start;
}

juce::String usageText()
{
    return "usage: liftora-render (--input in.wav | --silence SECONDS) -o out.wav [options]\n"
           "  --input FILE            audio to process (mono or stereo WAV)\n"
           "  --silence SECONDS       process generated silence instead\n"
           "  --channels 1|2          channels of the generated silence (default 2)\n"
           "  --sample-rate HZ        sample rate of the generated silence, 22050..192000 (default 48000)\n"
           "  --block N               block size, 1..65536 (default 512)\n"
           "  --bits 16|24|32         output sample format; 32 is 32-bit float (default 24)\n"
           "  --set NAME=VALUE        hold a parameter, e.g. --set freq=800 --set tone=P\n"
           "  --sweep NAME=A:B[:lin|exp]  move a parameter from A to B over the render\n"
           "  --seed N                reproducible noise\n"
           "  --state FILE            start from a saved plug-in state\n"
           "  --save-state FILE       write the plug-in state at the end\n"
           "  --spectrogram FILE.png  draw the output's spectrogram\n"
           "  --quiet                 no progress bar\n"
           "parameters: noise tone mix freq width peak input output\n";
}

juce::Result parseArguments (const juce::StringArray& arguments, RenderOptions& options)
{
    bool haveInput = false, haveSilence = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& option = arguments[i];

        if (option == "--quiet")
        {
            options.showProgress = false;
            continue;
        }

        if (i + 1 >= arguments.size())
            return juce::Result::fail (option.startsWith ("-") ? option + " needs a value" : "unexpected argument '" + option + "'");

        const auto& value = arguments[++i];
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
            if (! seconds || *seconds <= 0.0 || *seconds > 24.0 * 3600.0)
                return juce::Result::fail ("--silence expects a length in seconds above 0, got '" + value + "'");
            options.silenceSeconds = *seconds;
            haveSilence = true;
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
            result = parseInteger (option, value, 16, 32, number);
            if (result.wasOk() && number != 16 && number != 24 && number != 32)
                result = juce::Result::fail ("--bits expects 16, 24 or 32, got '" + value + "'");
            options.bitDepth = static_cast<int> (number);
        }
        else if (option == "--set" || option == "--sweep")
        {
            Automation automation;
            result = parseAssignment (option, value, option == "--sweep", automation);
            options.automation.push_back (automation);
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

    if (haveInput == haveSilence)
        return juce::Result::fail ("give either --input FILE or --silence SECONDS");
    if (options.output == juce::File())
        return juce::Result::fail ("give the output file with -o FILE");
    if (haveInput && options.sampleRateGiven)
        return juce::Result::fail ("--sample-rate applies to --silence; an input file brings its own rate");

    return juce::Result::ok();
}

juce::String RenderSummary::describe (const juce::File& output) const
{
    return juce::String (static_cast<double> (numSamples) / sampleRate, 2) + " s, "
           + juce::String (numChannels) + " ch, " + juce::String (static_cast<int> (sampleRate)) + " Hz -> "
           + output.getFullPathName()
           + " | peak " + juce::String (peakDb, 2) + " dBFS | RMS " + juce::String (rmsDb, 2) + " dBFS | "
           + juce::String (realTimeFactor, 1) + "x real time";
}

juce::Result render (const RenderOptions& options, RenderSummary& summary, const std::function<void (double)>& progress)
{
    // Refuse early rather than after a long render.
    for (const auto& destination : { options.output, options.stateToSave, options.spectrogram })
        if (destination != juce::File())
            if (auto writable = checkWritable (destination); writable.failed())
                return writable;

    // -- Input ------------------------------------------------------------------------------
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader;

    auto numChannels = options.numChannels;
    auto sampleRate = options.sampleRate;
    auto totalSamples = static_cast<juce::int64> (std::llround (options.silenceSeconds * options.sampleRate));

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

    // -- The plug-in, set up as a host would --------------------------------------------------
    LiftoraAudioProcessor processor;

    const auto channelSet = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (! processor.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refused a " + juce::String (numChannels) + "-channel layout");

    for (const auto& automation : options.automation)
    {
        auto* parameter = processor.apvts.getParameter (automation.parameterID);
        if (parameter == nullptr)
            return juce::Result::fail ("unknown parameter '" + automation.parameterID + "' (known: noise tone mix freq width peak input output)");

        const auto& range = parameter->getNormalisableRange();
        for (const auto value : { automation.start, automation.end })
            if (value < range.start || value > range.end)
                return juce::Result::fail ("value " + juce::String (value) + " for '" + automation.parameterID + "' is outside its range " + rangeText (*parameter));
    }

    if (options.stateToLoad != juce::File())
    {
        juce::MemoryBlock state;
        if (! options.stateToLoad.loadFileAsData (state))
            return juce::Result::fail ("cannot read " + options.stateToLoad.getFullPathName());
        if (state.getSize() < 9 || std::memcmp (state.getData(), "VC2!", 4) != 0)
            return juce::Result::fail (options.stateToLoad.getFullPathName() + " is not a saved Liftora state");
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    }

    const auto automate = [&processor, &options] (double position)
    {
        for (const auto& automation : options.automation)
        {
            auto* parameter = processor.apvts.getParameter (automation.parameterID);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (automation.valueAt (position)));
        }
    };

    automate (0.0);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);
    if (options.seed)
        processor.engine.reseed (*options.seed);

    // -- Render -------------------------------------------------------------------------------
    juce::WavAudioFormat wav;
    juce::TemporaryFile temporary (options.output, juce::TemporaryFile::useHiddenFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return juce::Result::fail ("cannot write " + options.output.getFullPathName());
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (numChannels), options.bitDepth, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail ("cannot write " + options.output.getFullPathName());
        juce::ignoreUnused (stream.release()); // the writer owns it now
    }

    const bool wantSpectrogram = options.spectrogram != juce::File();
    std::vector<float> mono;
    if (wantSpectrogram)
        mono.reserve (static_cast<size_t> (totalSamples));

    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    double sumOfSquares = 0.0;
    float peak = 0.0f;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    for (juce::int64 position = 0; position < totalSamples; position += options.blockSize)
    {
        const auto numSamples = static_cast<int> (juce::jmin (static_cast<juce::int64> (options.blockSize), totalSamples - position));
        block.setSize (numChannels, numSamples, false, false, true);

        if (reader != nullptr)
            reader->read (&block, 0, numSamples, position, true, numChannels > 1);
        else
            block.clear();

        automate (static_cast<double> (position) / static_cast<double> (totalSamples));
        processor.processBlock (block, midi);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);
            for (int i = 0; i < numSamples; ++i)
            {
                peak = juce::jmax (peak, std::abs (samples[i]));
                sumOfSquares += static_cast<double> (samples[i]) * samples[i];
            }
        }

        if (wantSpectrogram)
            for (int i = 0; i < numSamples; ++i)
            {
                float sum = 0.0f;
                for (int channel = 0; channel < numChannels; ++channel)
                    sum += block.getSample (channel, i);
                mono.push_back (sum / static_cast<float> (numChannels));
            }

        if (! writer->writeFromAudioSampleBuffer (block, 0, numSamples))
            return juce::Result::fail ("cannot write " + options.output.getFullPathName());

        if (progress)
            progress (static_cast<double> (position + numSamples) / static_cast<double> (totalSamples));
    }

    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    processor.releaseResources();

    if (! writer->flush())
        return juce::Result::fail ("cannot write " + options.output.getFullPathName());
    writer.reset(); // finishes the header

    // -- Outputs, each renamed into place only when complete ------------------------------------
    if (options.stateToSave != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        auto saved = writeAtomically (options.stateToSave, [&state] (juce::OutputStream& out)
            { return out.write (state.getData(), state.getSize()); });
        if (saved.failed())
            return saved;
    }

    if (wantSpectrogram)
    {
        const Sonogram spectrogram (mono.data(), static_cast<int> (mono.size()), sampleRate);
        const auto image = spectrogram.draw (1200, 600);
        juce::PNGImageFormat png;
        auto drawn = writeAtomically (options.spectrogram, [&] (juce::OutputStream& out)
            { return png.writeImageToStream (image, out); });
        if (drawn.failed())
            return drawn;
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot write " + options.output.getFullPathName());

    const auto totalValues = static_cast<double> (totalSamples) * numChannels;
    summary.numSamples = totalSamples;
    summary.numChannels = numChannels;
    summary.sampleRate = sampleRate;
    summary.peakDb = toDecibels (peak);
    summary.rmsDb = toDecibels (totalValues > 0.0 ? std::sqrt (sumOfSquares / totalValues) : 0.0);
    summary.realTimeFactor = elapsedSeconds > 0.0 ? (static_cast<double> (totalSamples) / sampleRate) / elapsedSeconds : 0.0;
    return juce::Result::ok();
}
