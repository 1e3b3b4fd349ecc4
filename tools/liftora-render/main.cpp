// liftora-render: renders the plug-in offline into an audio file or a pack of them, driving it as a host would.

#include "RiserPack.h"

#include <juce_events/juce_events.h>

#include <iostream>
#include <unistd.h>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.isEmpty() || arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << usageText();
        return arguments.isEmpty() ? 2 : 0;
    }

    const auto isPack = arguments.contains ("--pack");
    RenderOptions options;
    juce::File recipeFile;

    if (isPack)
    {
        // A pack takes every setting from its recipe: only the folder and the progress bar are left.
        for (int i = 0; i < arguments.size(); ++i)
        {
            const auto& option = arguments[i];
            if (option == "--quiet")
                options.showProgress = false;
            else if ((option == "--pack" || option == "-o" || option == "--output") && i + 1 < arguments.size())
                (option == "--pack" ? recipeFile : options.output) = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[++i]);
            else
            {
                std::cerr << "liftora-render: " << (option.startsWith ("-") ? "with --pack, the recipe holds the settings; '" + option + "' does not apply" : "unexpected argument '" + option + "'") << "\n"
                          << "try liftora-render --help\n";
                return 2;
            }
        }
        if (recipeFile == juce::File() || options.output == juce::File())
        {
            std::cerr << "liftora-render: give the recipe and the folder: --pack RECIPE.json -o DIR\n";
            return 2;
        }
    }
    else if (const auto parsed = parseArguments (arguments, options); parsed.failed())
    {
        std::cerr << "liftora-render: " << parsed.getErrorMessage() << "\n"
                  << "try liftora-render --help\n";
        return 2;
    }

    const bool drawBar = options.showProgress && isatty (STDERR_FILENO);
    int lastShown = -1;
    const auto progress = [&] (double done)
    {
        const auto percent = static_cast<int> (done * 100.0);
        if (! drawBar || percent == lastShown)
            return;
        lastShown = percent;
        const auto filled = percent * 40 / 100;
        std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#') << std::string (static_cast<size_t> (40 - filled), ' ') << "] " << percent << "%" << std::flush;
    };
    const auto clearBar = [drawBar]
    {
        if (drawBar)
            std::cerr << "\r" << std::string (48, ' ') << "\r";
    };

    if (isPack)
    {
        Recipe recipe;
        PackSummary summary;
        auto result = readRecipe (recipeFile, recipe);
        if (result.wasOk())
            result = renderPack (recipe, options.output, summary, progress);
        clearBar();

        if (result.failed())
        {
            std::cerr << "liftora-render: " << result.getErrorMessage() << "\n";
            return 1;
        }
        std::cout << "rendered " << summary.numFiles << " risers (" << juce::String (summary.audioSeconds, 1) << " s of audio, "
                  << juce::String (summary.realTimeFactor, 1) << "x real time) -> " << options.output.getFullPathName() << "\n"
                  << "manifest " << summary.manifest.getFullPathName() << "\n"
                  << "contact sheet " << summary.contactSheet.getFullPathName() << "\n";
        return 0;
    }

    RenderSummary summary;
    const auto result = render (options, summary, progress);
    clearBar();

    if (result.failed())
    {
        std::cerr << "liftora-render: " << result.getErrorMessage() << "\n";
        return 1;
    }

    std::cout << "rendered " << summary.describe (options.output) << "\n";
    if (options.spectrogram != juce::File())
        std::cout << "spectrogram " << options.spectrogram.getFullPathName() << "\n";
    return 0;
}
