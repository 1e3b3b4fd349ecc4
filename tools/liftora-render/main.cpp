// SPDX-License-Identifier: GPL-3.0-or-later
// liftora-render: renders the plug-in offline into an audio file or a pack of them, driving it as a host would.

#include "AudioInput.h"
#include "CommandLine.h"
#include "FileNames.h"
#include "Interruption.h"
#include "RiserPack.h"
#include "SystemCalls.h"
#include "Text.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace
{
// What goes to standard output, written in one go at the end, so that a failed write is seen
// with its reason.
std::ostringstream standardOutput;

// File names go out as the bytes they were given as.
std::ostream& operator<< (std::ostream& stream, const juce::String& text)
{
    return stream << FileNames::toBytes (text);
}

// Every message leaves the program here, on one line whatever text of the user's it quotes.
void say (const juce::String& message)
{
    std::cerr << "liftora-render: " << onOneLine (message) << "\n";
}

int usageError (const juce::String& message)
{
    say (message);
    std::cerr << "try liftora-render --help\n";
    return 2;
}

int failure (const juce::String& message)
{
    say (message);
    // An interrupted run exits as the signal would have ended it, after cleaning up.
    return Interruption::requested() ? 128 + Interruption::signalNumber() : 1;
}

void warn (const juce::String& message)
{
    say (message);
}

/** One progress bar on stderr, drawn only on a terminal. */
class ProgressBar
{
public:
    explicit ProgressBar (bool wanted)
        : drawn (wanted && isatty (STDERR_FILENO))
    {
    }

    ~ProgressBar() { clear(); }

    void show (double done)
    {
        const auto percent = static_cast<int> (done * 100.0);
        if (! drawn || percent == lastShown)
            return;
        lastShown = percent;
        const auto filled = percent * 40 / 100;
        std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#') << std::string (static_cast<size_t> (40 - filled), ' ') << "] " << percent << "%" << std::flush;
    }

    void clear()
    {
        if (drawn && lastShown >= 0)
            std::cerr << "\r" << std::string (48, ' ') << "\r" << std::flush;
        lastShown = -1;
    }

private:
    bool drawn;
    int lastShown = -1;
};

int renderPackCommand (const CommandLine& commandLine)
{
    Recipe recipe;
    PackPlan pack;
    if (auto read = readRecipe (commandLine.recipe, recipe); read.failed())
        return failure (read.getErrorMessage());
    if (auto planned = planPack (recipe, commandLine.options.output, commandLine.recipe, pack); planned.failed())
        return failure (planned.getErrorMessage());
    for (const auto& file : pack.files)
        for (const auto& warning : file.plan.warnings)
            warn (file.plan.output.getFileName() + ": " + warning);

    PackSummary summary;
    ProgressBar bar (! commandLine.quiet);
    const auto result = renderPack (pack, summary, [&bar] (double done) { bar.show (done); });
    bar.clear();
    if (result.failed())
        return failure (result.getErrorMessage());

    for (const auto& warning : summary.warnings)
        warn (warning);
    standardOutput << "rendered " << summary.numFiles << (summary.numFiles == 1 ? " file (" : " files (") << juce::String (summary.audioSeconds, 1) << " s of audio, "
                   << juce::String (summary.realTimeFactor, 1) << "x real time) -> " << FileNames::shownWhole (pack.folder) << "\n"
                   << "manifest " << FileNames::shownWhole (summary.manifest) << "\n"
                   << "contact sheet " << FileNames::shownWhole (summary.contactSheet) << "\n";
    return 0;
}

int renderCommand (const CommandLine& commandLine)
{
    RenderPlan plan;
    bool isUsageError = false;
    if (auto planned = planRender (commandLine.options, plan, &isUsageError); planned.failed())
        return isUsageError ? usageError (planned.getErrorMessage()) : failure (planned.getErrorMessage());
    for (const auto& warning : plan.warnings)
        warn ("warning: " + warning);

    RenderSummary summary;
    ProgressBar bar (! commandLine.quiet);
    const auto result = renderFile (plan, summary, [&bar] (double done) { bar.show (done); });
    bar.clear();
    if (result.failed())
        return failure (result.getErrorMessage());

    if (const auto warning = summary.clippingWarning (plan.output); warning.isNotEmpty())
        warn (warning);
    standardOutput << "rendered " << summary.describe (plan.output) << (plan.seedChosen ? " (seed chosen: give --seed " + juce::String (plan.seed) + " to render it again)" : juce::String()) << "\n";
    if (plan.spectrogram != juce::File())
        standardOutput << "spectrogram " << FileNames::shownWhole (plan.spectrogram) << "\n";
    if (plan.stateToSave != juce::File())
        standardOutput << "state " << FileNames::shownWhole (plan.stateToSave) << "\n";
    return 0;
}

// 0, or the errno of a write or close of standard output that failed.
int printStandardOutput()
{
    const auto text = standardOutput.str();
    const auto failed = [] { return errno != 0 ? errno : EIO; };
    int error = 0;
    errno = 0;
    if (std::fwrite (text.data(), 1, text.size(), stdout) != text.size())
        error = failed();
    errno = 0;
    if (std::fflush (stdout) != 0 && error == 0)
        error = failed();
    errno = 0;
    if (std::fclose (stdout) != 0 && error == 0)
        error = failed();
    return error;
}

// A take whose summary could not be printed is still written whole: the status says so.
int finish (int status, int closedStreams)
{
    constexpr int printFailed = 3;
    // A closed pipe ends it quietly, as the core utilities end (the reader has gone, and wants
    // nothing more); the status still tells a script that what it asked for was done.
    if (const auto error = printStandardOutput(); error == EPIPE)
    {
        status = status == 0 ? printFailed : status;
    }
    else if (error != 0)
    {
        say ("cannot print to standard output: " + ((closedStreams & (1 << STDOUT_FILENO)) != 0 ? juce::String ("it is closed") : systemError (error)));
        status = status == 0 ? printFailed : status;
    }
    std::cerr.flush();
    errno = 0;
    if (! std::cerr.good() || std::ferror (stderr) != 0 || std::fclose (stderr) != 0)
        status = status == 0 ? printFailed : status;
    // A header reading that was abandoned still runs: the process ends without waiting on it.
    if (AudioInput::abandonedReading())
        std::_Exit (status);
    return status;
}

int run (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << helpText();
        return 2;
    }

    CommandLine commandLine;
    if (auto parsed = parseCommandLine (sys::arguments (argc, argv), commandLine); parsed.failed())
        return usageError (parsed.getErrorMessage());

    switch (commandLine.action)
    {
        case CommandLine::Action::help:
            standardOutput << helpText();
            return 0;
        case CommandLine::Action::version:
            standardOutput << versionText() << "\n";
            return 0;
        case CommandLine::Action::listPresets:
            standardOutput << presetListText (*commandLine.plugin);
            return 0;
        case CommandLine::Action::pack:
        case CommandLine::Action::render:
            break;
    }
    // A path relative to a folder that was removed leads nowhere: nothing is written anywhere.
    if (auto here = FileNames::checkCurrentFolder(); here.failed())
        return failure (here.getErrorMessage());
    return commandLine.action == CommandLine::Action::pack ? renderPackCommand (commandLine) : renderCommand (commandLine);
}
} // namespace

int main (int argc, char* argv[])
{
    // A closed standard stream is held by a file that refuses every write, so that no file the
    // renderer opens takes its place and a print to it fails as it should.
    const auto closedStreams = sys::holdClosedStandardStreams();
    Interruption::install();
    juce::ScopedJuceInitialiser_GUI juce;
    return finish (run (argc, argv), closedStreams);
}
