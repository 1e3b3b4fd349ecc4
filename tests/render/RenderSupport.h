// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include "CommandLine.h"
#include "TestProcess.h"

#include <map>

// Helpers shared by the renderer's tests: they read files as a DAW opens them and run the real
// program as a user does.
namespace RenderSupport
{
/** A test with a fresh folder of its own, removed afterwards. */
struct FolderTest : ::testing::Test
{
    juce::TemporaryFile folderFile;
    juce::File folder;

    void SetUp() override
    {
        folder = folderFile.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }
};

/** Every file under a folder, hidden ones included, by relative path, with its bytes. */
inline std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        juce::MemoryBlock bytes;
        if (! entry.isDirectory())
            entry.getFile().loadFileAsData (bytes);
        files[entry.getFile().getRelativePathFrom (folder) + (entry.isDirectory() ? "/" : "")] = bytes;
    }
    return files;
}

inline juce::String describe (const std::map<juce::String, juce::MemoryBlock>& files)
{
    juce::StringArray names;
    for (const auto& [name, bytes] : files)
        names.add (name + " (" + juce::String (static_cast<juce::int64> (bytes.getSize())) + " bytes)");
    return names.joinIntoString (", ");
}

inline juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate = nullptr, juce::StringPairArray* metadata = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    if (metadata != nullptr)
        *metadata = reader->metadataValues;
    return buffer;
}

inline float peakOf (const juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        peak = juce::jmax (peak, buffer.getMagnitude (channel, 0, buffer.getNumSamples()));
    return peak;
}

inline void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

/** One run of the tool is given this long: a hang fails the test that met it, naming the run. */
inline TestProcess::milliseconds toolLimit()
{
    return TestProcess::scaled (std::chrono::seconds (120));
}

inline std::vector<std::string> toolCommand (const juce::StringArray& arguments, const juce::StringArray& prefix = {})
{
    std::vector<std::string> words;
    for (const auto& word : prefix)
        words.push_back (word.toStdString());
    words.emplace_back (LIFTORA_RENDER_PATH);
    for (const auto& word : arguments)
        words.push_back (word.toStdString());
    return words;
}

/** Runs liftora-render, after a prefix that execs it (e.g. { "bash", "-c", "ulimit -f 64; exec \"$@\"", "-" }),
    and returns its exit code and everything it printed. */
inline std::pair<int, juce::String> runTool (const juce::StringArray& arguments, const juce::StringArray& prefix = {})
{
    const auto [exitCode, printed] = TestProcess::run ({ toolCommand (arguments, prefix), {}, {}, TestProcess::Options::Output::captured, {} }, toolLimit());
    return { exitCode, juce::String::fromUTF8 (printed.data(), static_cast<int> (printed.size())) };
}

/** The options a command line gives, as the program reads them; a test's line must be right. */
inline RenderOptions parseArguments (const juce::StringArray& arguments)
{
    std::vector<std::string> words;
    for (const auto& argument : arguments)
        words.push_back (argument.toStdString());
    CommandLine commandLine;
    const auto parsed = parseCommandLine (words, commandLine);
    EXPECT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
    return commandLine.options;
}

/** Runs liftora-render with a command line it must refuse: the exit code, the message in one
    readable line (with the pointer to --help after a usage error), and nothing written in the
    folder. */
inline void expectRefused (const juce::StringArray& arguments, int expectedExitCode, const juce::String& message, const juce::File& folder)
{
    SCOPED_TRACE (arguments.joinIntoString (" "));
    const auto before = snapshot (folder);
    const auto [exitCode, printed] = runTool (arguments);
    EXPECT_EQ (exitCode, expectedExitCode) << printed;
    EXPECT_TRUE (printed.contains (message)) << printed;
    const auto lines = juce::StringArray::fromLines (printed.trim());
    EXPECT_TRUE (lines[0].startsWith ("liftora-render: ")) << printed;
    EXPECT_TRUE (lines.size() == 1 || (expectedExitCode == 2 && lines.size() == 2 && lines[1] == "try liftora-render --help")) << printed;
    EXPECT_LT (lines[0].length(), 400) << "a line of readable length";
    EXPECT_TRUE (snapshot (folder) == before) << describe (snapshot (folder));
}

/** Runs liftora-render from a folder with arguments that are bytes, not text. */
inline std::pair<int, std::string> runToolIn (const juce::File& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> words { LIFTORA_RENDER_PATH };
    words.insert (words.end(), arguments.begin(), arguments.end());
    return TestProcess::run ({ words, folder.getFullPathName().toStdString(), {}, TestProcess::Options::Output::captured, {} }, toolLimit());
}

/** liftora-render as a process of its own, for what a signal or a limit does to it; what it
    prints is dropped. */
class ToolProcess
{
public:
    explicit ToolProcess (const juce::StringArray& arguments, const juce::StringArray& prefix = {})
        : child ({ toolCommand (arguments, prefix), {}, {}, TestProcess::Options::Output::dropped, {} })
    {
    }

    bool started() const { return child.started(); }
    void signal (int number) const { child.signal (number); }

    /** The exit status as a shell gives it (128 + a signal that ended it). */
    int wait()
    {
        const auto status = child.finish (toolLimit());
        maxResidentKilobytes = child.maxResidentKilobytes();
        return status;
    }

    long maxResidentKilobytes = 0;

private:
    TestProcess::Child child;
};

/** Waits until the condition holds, or fails after a deadline: the waiting is on the files the
    tool writes, never on time alone. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

/** The hidden files a render writes before they are moved into place. */
inline int stagedFiles (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFiles, ".*.liftora-*.part");
}
} // namespace RenderSupport
