// liftora-render: renders the plug-in offline into a WAV file, driving it as a host would.

#include "RenderJob.h"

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

    RenderOptions options;
    if (const auto parsed = parseArguments (arguments, options); parsed.failed())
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

    RenderSummary summary;
    const auto result = render (options, summary, progress);
    if (drawBar)
        std::cerr << "\r" << std::string (48, ' ') << "\r";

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
