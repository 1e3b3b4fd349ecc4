// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

/** Runs liftora-render and returns its exit code and everything it printed. */
inline std::pair<int, juce::String> runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { LIFTORA_RENDER_PATH };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    return { static_cast<int> (process.getExitCode()), output };
}

/** liftora-render as a process of its own, for what a signal or a limit does to it. */
class ToolProcess
{
public:
    /** prefix runs first and execs the tool with the rest, e.g. { "bash", "-c", "ulimit -f 64; exec \"$@\"", "-" }. */
    explicit ToolProcess (const juce::StringArray& arguments, const juce::StringArray& prefix = {})
    {
        std::vector<std::string> strings;
        for (const auto& word : prefix)
            strings.push_back (word.toStdString());
        strings.push_back (LIFTORA_RENDER_PATH);
        for (const auto& word : arguments)
            strings.push_back (word.toStdString());
        strings.push_back ("--quiet");

        std::vector<char*> argv;
        for (auto& word : strings)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~ToolProcess()
    {
        if (pid > 0 && ! finished)
        {
            ::kill (pid, SIGKILL);
            wait();
        }
    }

    bool started() const { return pid > 0; }
    void signal (int number) const { ::kill (pid, number); }

    /** The exit status as a shell gives it (128 + a signal that ended it). */
    int wait()
    {
        int status = 0;
        rusage usage {};
        while (::wait4 (pid, &status, 0, &usage) < 0 && errno == EINTR)
        {
        }
        finished = true;
        maxResidentKilobytes = usage.ru_maxrss;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }

    long maxResidentKilobytes = 0;

private:
    pid_t pid = -1;
    bool finished = false;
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
