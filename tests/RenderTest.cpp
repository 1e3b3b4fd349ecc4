/*
 * Checks single renders, from the argument list to the finished file. Four tests hand their
 * arguments to parse and render inside the test process, then read back the WAV, picture or state
 * that was written. The test of bad input runs the built program instead, since it judges exit
 * code and printed text. Sound is judged without stored references: by equal bytes, unchanged
 * samples and a rising centre of energy.
 */
#include "PluginProcessor.h"
#include "RenderJob.h"
#include "Sonogram.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct RenderTest : ::testing::Test
{
    // Supplies a unique path, at which SetUp makes a folder. TearDown deletes that folder with its
    // contents before this object's destructor tries to delete the same path, which would fail on
    // a folder that still holds files.
    juce::TemporaryFile folderFile;
    juce::File folder;

    void SetUp() override
    {
        folder = folderFile.getFile();
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    static RenderOptions parse (const juce::StringArray& arguments)
    {
        RenderOptions options;
        const auto parsed = parseArguments (arguments, options);
        // EXPECT rather than ASSERT, because a fatal check can't be used in a function that
        // returns a value. After a parse error the failure is recorded and the options are still
        // returned.
        EXPECT_TRUE (parsed.wasOk()) << parsed.getErrorMessage();
        options.showProgress = false;
        return options;
    }

    static void renderOrFail (const juce::StringArray& arguments)
    {
        RenderSummary summary;
        const auto result = render (parse (arguments), summary);
        // A failure here leaves this function but not the calling test, which goes on to its next
        // line.
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }
};

juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return buffer;
}

// At 32 bits JUCE writes WAV samples as floats, so they reach the file unrounded. The writer owns
// the stream and completes the file when it is destroyed on return, so the file can be read
// straight after the call.
void writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), sampleRate, static_cast<unsigned int> (buffer.getNumChannels()), 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// Runs the real program, as a user would, and returns its exit code and everything it printed.
std::pair<int, juce::String> runTool (const juce::StringArray& arguments)
{
    juce::StringArray command { LIFTORA_RENDER_PATH };
    command.addArray (arguments);
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    // The output is drained before the wait: a program that filled the pipe with nobody reading
    // would block and never finish.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return { static_cast<int> (process.getExitCode()), output };
}
} // namespace

TEST_F (RenderTest, SameSeedGivesTheSameBytes)
{
    const juce::StringArray common { "--silence", "0.5", "--sample-rate", "44100", "--set", "tone=P", "--set", "mix=100", "--sweep", "freq=200:12000:exp", "--block", "300" };

    for (const auto* name : { "a.wav", "b.wav" })
    {
        auto arguments = common;
        arguments.addArray (juce::StringArray { "--seed", "7", "-o", file (name).getFullPathName() });
        renderOrFail (arguments);
    }

    auto other = common;
    other.addArray (juce::StringArray { "--seed", "8", "-o", file ("c.wav").getFullPathName() });
    renderOrFail (other);

    juce::MemoryBlock a, b, c;
    ASSERT_TRUE (file ("a.wav").loadFileAsData (a));
    ASSERT_TRUE (file ("b.wav").loadFileAsData (b));
    ASSERT_TRUE (file ("c.wav").loadFileAsData (c));
    // Half a second at 44100 Hz is 22050 frames; in stereo at three bytes a sample that is 132300
    // bytes, and the header comes on top. Without this bound two equally empty files would pass as
    // the same. The comparison takes in the header, so nothing that varies from run to run may be
    // stored there.
    EXPECT_GT (a.getSize(), 44100u * 2 * 3 / 2);
    EXPECT_TRUE (a == b);
    EXPECT_FALSE (a == c);
}

TEST_F (RenderTest, TransparentSettingsReturnTheInputBitExact)
{
    juce::Random random (42);
    juce::AudioBuffer<float> input (2, 10000);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (channel, i, random.nextFloat() - 0.5f);
    writeFloatWav (file ("in.wav"), input, 96000.0);

    // The 10000 samples make 39 blocks of 256 and a last one of 16, so a short final block is
    // covered too. The output must match in length and position, so any delay left in the render
    // would fail the byte comparison.
    renderOrFail ({ "--input", file ("in.wav").getFullPathName(), "--set", "mix=0", "--set", "peak=0", "--bits", "32", "--block", "256", "-o", file ("out.wav").getFullPathName() });

    double sampleRate = 0.0;
    const auto output = readWav (file ("out.wav"), &sampleRate);
    EXPECT_EQ (sampleRate, 96000.0);
    ASSERT_EQ (output.getNumChannels(), 2);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (output.getReadPointer (channel), input.getReadPointer (channel), sizeof (float) * 10000), 0) << "channel " << channel;
}

TEST_F (RenderTest, EnergyCentreRisesWithAnExponentialSweep)
{
    renderOrFail ({ "--silence", "3", "--channels", "1", "--sample-rate", "48000", "--set", "mix=100", "--set", "width=4", "--sweep", "freq=200:12000:exp", "--seed", "3", "-o", file ("sweep.wav").getFullPathName(), "--spectrogram", file ("sweep.png").getFullPathName() });

    const auto output = readWav (file ("sweep.wav"));
    const Sonogram spectrogram (output.getReadPointer (0), output.getNumSamples(), 48000.0);
    // With 51 frames or more each fifth holds at least ten, enough for an average and never a
    // division by zero.
    ASSERT_GT (spectrogram.getNumFrames(), 50);

    // The centre of each fifth of the render lies above the one before.
    double previous = 0.0;
    const auto frames = spectrogram.getNumFrames();
    for (int part = 0; part < 5; ++part)
    {
        double sum = 0.0;
        for (int frame = part * frames / 5; frame < (part + 1) * frames / 5; ++frame)
            sum += spectrogram.getEnergyCentreHz (frame);
        const auto centre = sum / (frames / 5);
        // From 200 to 12000 Hz is a factor of 60, so an even exponential sweep rises by about 2.27
        // (the fifth root of 60) from one fifth to the next. Asking for 1.3 leaves room for the
        // noise. The first part is compared with 0 and just has to be positive.
        EXPECT_GT (centre, previous * 1.3) << "part " << part;
        previous = centre;
    }

    const auto picture = juce::ImageFileFormat::loadFrom (file ("sweep.png"));
    EXPECT_EQ (picture.getWidth(), 1200);
    EXPECT_EQ (picture.getHeight(), 600);
}

TEST_F (RenderTest, StateWrittenAndReadBackGivesTheSameParameters)
{
    const auto first = file ("first.state"), second = file ("second.state");
    renderOrFail ({ "--silence", "0.1", "--set", "freq=1234", "--set", "tone=B", "--set", "output=-3.5", "--set", "width=2.5", "-o", file ("1.wav").getFullPathName(), "--save-state", first.getFullPathName() });
    renderOrFail ({ "--silence", "0.1", "--state", first.getFullPathName(), "-o", file ("2.wav").getFullPathName(), "--save-state", second.getFullPathName() });

    juce::MemoryBlock a, b;
    ASSERT_TRUE (first.loadFileAsData (a));
    ASSERT_TRUE (second.loadFileAsData (b));
    EXPECT_TRUE (a == b);

    // Equal bytes alone would also come from two states that both lost the settings, so the second
    // one is loaded into a fresh processor and its values are read. The tone is a choice and reads
    // as its index, 2 for B; mix was never set and must show its default of 50.
    LiftoraAudioProcessor processor;
    processor.setStateInformation (b.getData(), static_cast<int> (b.getSize()));
    const auto value = [&] (const juce::String& id)
    { return processor.apvts.getRawParameterValue (id)->load(); };
    EXPECT_EQ (value (freqID), 1234.0f);
    EXPECT_EQ (value (toneID), 2.0f);
    EXPECT_FLOAT_EQ (value (outputID), -3.5f);
    EXPECT_FLOAT_EQ (value (widthID), 2.5f);
    EXPECT_EQ (value (mixID), 50.0f);
}

TEST_F (RenderTest, BadInputIsRefusedWithoutWritingAnything)
{
    file ("text.wav").replaceWithText ("not audio");
    const auto out = file ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        const char* message;
    };

    const Case cases[] = {
        { { "--input", file ("missing.wav").getFullPathName(), "-o", out }, "no such file" },
        { { "--input", file ("text.wav").getFullPathName(), "-o", out }, "not an audio file" },
        { { "--silence", "1", "--set", "colour=3", "-o", out }, "unknown parameter 'colour'" },
        { { "--silence", "1", "--set", "output=30", "-o", out }, "outside its range -24 to 24" },
        { { "--silence", "1", "--sweep", "freq=10:800", "-o", out }, "outside its range 20 to 20000" },
        { { "--silence", "1", "--set", "mix=lots", "-o", out }, "not a number" },
        { { "--silence", "1", "-o", file ("no/such/dir/out.wav").getFullPathName() }, "no such directory" },
        { { "--silence", "1", "--sample-rate", "8000", "-o", out }, "22050 to 192000" },
        { { "--silence", "1", "--bits", "20", "-o", out }, "16, 24 or 32" },
        { { "--silence", "1" }, "-o FILE" },
        { { "--silence", "1", "--state", file ("text.wav").getFullPathName(), "-o", out }, "not a saved Liftora state" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto [exitCode, printed] = runTool (c.arguments);
        EXPECT_NE (exitCode, 0);
        EXPECT_TRUE (printed.contains (c.message)) << printed;
        EXPECT_FALSE (file ("out.wav").exists());
        // The one entry is text.wav, written above. Counting folders as well shows that
        // no/such/dir was not created along the way.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
    }

    // The same output path works once the arguments are good, so the refusals above were not due
    // to the path or to a program that always fails. The peak is reported even with --quiet.
    const auto [exitCode, printed] = runTool ({ "--silence", "0.2", "--quiet", "-o", out });
    EXPECT_EQ (exitCode, 0) << printed;
    EXPECT_TRUE (printed.contains ("peak")) << printed;
    EXPECT_TRUE (file ("out.wav").existsAsFile());
}
