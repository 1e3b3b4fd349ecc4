#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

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

/** Runs liftora-render and returns its exit code and everything it printed. */
inline std::pair<int, juce::String> runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { LIFTORA_RENDER_PATH };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}
} // namespace RenderSupport
