// SPDX-License-Identifier: GPL-3.0-or-later
// Hands arbitrary recipes and command lines to liftora-render's planning, as a user's typing or a
// damaged file would, and checks what must hold whatever they were: one clear line on failure,
// and on success a plan that keeps every limit. Nothing is rendered or written.
//
// An input that starts with '{', '[' or white space is a recipe; anything else is a command line,
// one argument per line.

#include "CommandLine.h"
#include "RiserPack.h"
#include "Text.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
juce::File scratch; // an empty folder to plan packs and outputs into

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "render fuzzer: %s\n", what);
        std::abort();
    }
}

// As the program prints it: whatever the input put into the message, no character that breaks
// or rewrites a terminal line survives the printing.
void requireOneLine (const juce::Result& result)
{
    require (result.getErrorMessage().isNotEmpty(), "a failure without a message");

    for (const auto c : onOneLine (result.getErrorMessage()))
        require (c >= 0x20 && c != 0x7f && ! (c >= 0x80 && c < 0xa0) && c != 0x2028 && c != 0x2029, "a message that is not one printable line");
}

void requireSound (const RenderPlan& plan)
{
    require (plan.numSamples >= 1 && plan.seconds() <= Limits::longestRenderSeconds + 1.0, "a render outside one sample to one hour");
    require (plan.sampleRate >= Limits::lowestSampleRate && plan.sampleRate <= Limits::highestSampleRate, "a sample rate outside its range");
    require (plan.numChannels == 1 || plan.numChannels == 2, "neither mono nor stereo");
    require (plan.blockSize >= 1 && plan.blockSize <= Limits::largestBlock, "a block size outside its range");
    require (plan.bitDepth == 16 || plan.bitDepth == 24 || (plan.bitDepth == 32 && plan.format == FileFormat::wav), "a bit depth the format cannot hold");
    require (! plan.plugin->followsSong || plan.song.has_value(), "a plug-in that follows the song without one");

    for (size_t i = 0; i < plan.automation.size(); ++i)
    {
        const auto& automation = plan.automation[i];
        const auto* parameter = automation.plugin->findParameter (automation.parameterID);
        require (parameter != nullptr, "an unknown parameter");
        for (size_t j = 0; j < i; ++j)
            require (plan.automation[j].parameterID != automation.parameterID, "a parameter automated twice");
        for (size_t p = 0; p < automation.points.size(); ++p)
        {
            const auto& point = automation.points[p];
            require (inRange (*parameter, point.value), "a value outside its parameter's range");
            require (! point.inBars && point.position >= 0.0 && point.position <= 1.0, "a position outside the render");
            require (p == 0 || point.position > automation.points[p - 1].position, "positions that do not increase");
        }
        // Every value the render will set lies in range too, exponential segments included.
        for (int step = 0; step <= 16; ++step)
            require (inRange (*parameter, automation.valueAt (step / 16.0)), "an automated value outside its parameter's range");
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The processor's parameter tree starts a timer, which expects JUCE's message manager.
    juce::initialiseJuce_GUI();
    scratch = juce::File::createTempFile ("render-fuzz");
    scratch.createDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);

    if (text.empty() || text[0] == '{' || text[0] == '[' || std::isspace (static_cast<unsigned char> (text[0])))
    {
        Recipe recipe;
        const auto parsed = parseRecipe (text, recipe);
        if (parsed.failed())
        {
            requireOneLine (parsed);
            return 0;
        }

        PackPlan pack;
        const auto planned = planPack (recipe, scratch.getChildFile ("pack"), scratch.getChildFile ("recipe.json"), pack);
        if (planned.failed())
        {
            requireOneLine (planned);
            return 0;
        }
        require (! pack.files.empty() && pack.files.size() <= static_cast<size_t> (Limits::mostPackFiles), "a pack without files or with too many");
        double seconds = 0.0;
        for (const auto& file : pack.files)
        {
            requireSound (file.plan);
            seconds += file.plan.seconds();
        }
        require (seconds <= Limits::longestPackSeconds + 1.0, "a pack longer than its limit");
        return 0;
    }

    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start <= text.size())
    {
        const auto end = std::min (text.find ('\n', start), text.size());
        arguments.push_back (text.substr (start, end - start));
        start = end + 1;
    }

    CommandLine commandLine;
    const auto parsed = parseCommandLine (arguments, commandLine);
    if (parsed.failed())
    {
        requireOneLine (parsed);
        return 0;
    }
    if (commandLine.action != CommandLine::Action::render)
        return 0;

    // Outputs land in the scratch folder: planning checks them but never writes.
    auto options = commandLine.options;
    options.output = scratch.getChildFile (options.output.getFileName());
    if (options.stateToSave != juce::File())
        options.stateToSave = scratch.getChildFile (options.stateToSave.getFileName());
    if (options.spectrogram != juce::File())
        options.spectrogram = scratch.getChildFile (options.spectrogram.getFileName());

    RenderPlan plan;
    const auto planned = planRender (options, plan);
    if (planned.failed())
        requireOneLine (planned);
    else
        requireSound (plan);
    require (scratch.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0, "planning wrote a file");
    return 0;
}
