// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>
#include <vector>

/** An audio file from outside: a WAV (extensible ones too), AIFF or AIFF-C, or FLAC file,
    read by libsndfile, a reader built and fuzzed for files from anywhere. The file is opened once;
    every pass of a render reads it through that one handle, so a file replaced on the way is
    never read half old, half new. Every failure is a one-line message naming the file. */
class AudioInput
{
public:
    ~AudioInput();

    /** Opens a file by name and reads its header; refuses what the renderer cannot process. The
        header is read where it can be abandoned: see openWatched(). */
    static juce::Result open (const juce::File& file, std::shared_ptr<AudioInput>& input);

    /** Reads a file that is already open (the descriptor stays the caller's), e.g. one just written. */
    static juce::Result openDescriptor (int descriptor, const juce::String& name, std::shared_ptr<AudioInput>& input);

    /** The same reading from bytes in memory, which must outlive the input. */
    static juce::Result openMemory (const void* data, size_t size, const juce::String& name, std::shared_ptr<AudioInput>& input);

    int numChannels() const noexcept { return channels; }
    double sampleRate() const noexcept { return rate; }
    juce::int64 numSamples() const noexcept { return length; }

    /** Back to the first sample, for another pass. */
    juce::Result rewind();

    /** The next numSamples samples of every channel into block, from its first sample. Fails when
        the file ends early, cannot be decoded, or holds a sample that is not a finite number. */
    juce::Result read (juce::AudioBuffer<float>& block, int numSamples);

    /** Where the bytes come from: a file's descriptor, or memory. */
    struct Source
    {
        virtual ~Source() = default;
        virtual std::int64_t size() = 0;
        virtual std::int64_t readAt (void* buffer, std::int64_t count, std::int64_t offset) = 0;

        std::int64_t position = 0; // where libsndfile reads next
    };

    /** Reads the header on a thread of its own, while this one waits for it in short steps: a
        header that is not read within timeLimit seconds, or a signal (see Interruption), ends the
        wait with a one-line failure, and the reading is abandoned to end with the process (no
        library call can be stopped from outside). Once one was abandoned, the process must end
        without running its static destructors: see abandonedReading(). */
    static juce::Result openWatched (std::unique_ptr<Source> source, const juce::String& name, double timeLimit, std::shared_ptr<AudioInput>& input);

    /** The time a file of this many bytes is given for its header: a header is small, but a
        reader may walk chunks up to the end of the file. */
    static double headerTimeLimit (std::int64_t fileSize);

    /** Whether a reading was abandoned and still runs. */
    static bool abandonedReading();

private:
    AudioInput (std::unique_ptr<Source> source, const juce::String& name);
    juce::Result openHeader();

    std::unique_ptr<Source> source;
    juce::String name; // as messages show it
    void* file = nullptr; // libsndfile's handle
    int channels = 0;
    double rate = 0.0;
    juce::int64 length = 0;
    juce::int64 position = 0; // the next sample read() delivers
    std::vector<float> interleaved;
};
