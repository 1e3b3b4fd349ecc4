// SPDX-License-Identifier: GPL-3.0-or-later
// liftora-render as a user meets it: every mistake ends in one clear line and leaves the user's
// files exactly as they were, whatever stops the run.

#include "LevelMeter.h"
#include "PluginProcessor.h"

#include "RenderSupport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace RenderSupport;

// Gives each test a folder of its own, filled with good inputs, broken inputs and a previous take.
// Tests name the files through path() for command lines and file() for direct access, so both
// refer to the same place.
struct RenderCommandLineTest : FolderTest
{
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // What a user's folder might hold: audio, a saved state, a previous take.
    void SetUp() override
    {
        // Everything below writes into the base fixture's folder, so its set-up has to come first.
        FolderTest::SetUp();

        juce::AudioBuffer<float> second (2, 48000);
        juce::Random random (5);
        // One second of stereo noise between -0.125 and 0.125. The fixed seed makes it the same
        // for each test.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < second.getNumSamples(); ++i)
                second.setSample (channel, i, 0.25f * (random.nextFloat() - 0.5f));
        writeFloatWav (file ("in.wav"), second, 48000.0);

        // The mono file is the left channel of the stereo one, so both last the same second.
        juce::AudioBuffer<float> mono (1, 48000);
        mono.copyFrom (0, 0, second, 0, 0, 48000);
        writeFloatWav (file ("mono.wav"), mono, 48000.0);

        // A header that promises a second, over a file cut after a tenth of it.
        writeFloatWav (file ("cut.wav"), second, 48000.0);
        {
            // A stereo float frame takes 8 bytes, so moving back 43200 * 8 bytes from the end and
            // truncating there drops 43200 of the 48000 frames and leaves 4800. The header is not
            // touched and still says 48000. The inner scope closes the stream before anything else
            // reads the file.
            juce::FileOutputStream cut (file ("cut.wav"));
            ASSERT_TRUE (cut.setPosition (file ("cut.wav").getSize() - 43200 * 8) && cut.truncate().wasOk());
        }

        file ("text.wav").replaceWithText ("not audio");
        file ("previous.wav").replaceWithText ("the previous take");
        ASSERT_TRUE (file ("sub").createDirectory());

        // A state taken from an untouched processor is one the plug-in itself wrote, so cases that
        // use good.state fail for their intended mistake and not for the state.
        LiftoraAudioProcessor processor;
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (file ("good.state").replaceWithData (state.getData(), state.getSize()));
        // The right magic, then nothing the plug-in would restore.
        file ("magic.state").replaceWithText (juce::String ("VC2!") + juce::String::repeatedString ("x", 40));
        // Links that lead round in a circle.
        ASSERT_EQ (::symlink ("loop", path ("loop").toRawUTF8()), 0);
        // Each link's target is its own name, relative to the folder, so resolving it never ends
        // and the system gives up with its "too many levels" error. The .wav twin tests a looping
        // link as the output file itself, the other one as a directory on the way to it.
        ASSERT_EQ (::symlink ("loop.wav", path ("loop.wav").toRawUTF8()), 0);
    }
};
} // namespace

namespace
{
// liftora-render with its standard output a pipe whose reader has gone before it starts, as
// `| head -1` leaves it once head has its line: its exit status and what it said on stderr.
std::pair<int, std::string> runIntoClosedPipe (const juce::StringArray& arguments)
{
    // Index 0 is the end to read from, index 1 the end to write to. The reading end of output is
    // closed before the child is spawned, so even its first write to standard output meets a pipe
    // without a reader.
    int output[2], errors[2];
    if (::pipe (output) != 0 || ::pipe (errors) != 0)
        return { -1, "no pipe" };
    ::close (output[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // These actions run in the child before the tool starts: its standard output and standard
    // error become the writing ends of the two pipes.
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose (&actions, errors[0]);
    // The argv entries point into these strings, so words has to stay alive and unchanged until
    // the spawn has returned.
    const auto words = toolCommand (arguments);
    std::vector<char*> argv;
    for (const auto& word : words)
        argv.push_back (const_cast<char*> (word.c_str()));
    // posix_spawn finds the end of the arguments by a null pointer.
    argv.push_back (nullptr);
    pid_t child = 0;
    // Returns 0 on success and an error number otherwise; it does not set errno. argv[0] is taken
    // as a path, without a search through PATH.
    const auto spawned = ::posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (output[1]);
    ::close (errors[1]);
    // The parent has closed its own copies of the writing ends by now; with errors[1] still open
    // here, read would never report the end and the loop would hang. Reading comes before waiting,
    // because a child that fills the pipe would block and never exit.
    std::string said;
    char buffer[4096];
    for (ssize_t got; spawned == 0 && (got = ::read (errors[0], buffer, sizeof (buffer))) > 0;)
        said.append (buffer, static_cast<size_t> (got));
    ::close (errors[0]);
    int status = 0;
    // The check of spawned comes first, so waitpid is not called with a child that never existed.
    if (spawned != 0 || ::waitpid (child, &status, 0) != child)
        return { -1, "not started" };
    // A death by signal is reported as a shell does, 128 plus the signal number. A tool killed by
    // SIGPIPE would thus give 141 and could not be mistaken for one that exits by itself.
    return { WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status), said };
}
} // namespace

// Runs a table of wrong command lines, each with the exit code and the text it must give, through
// expectRefused, and then one correct command in the same folder.
TEST_F (RenderCommandLineTest, EveryMistakeGivesOneLineAnExitCodeAndAnUntouchedFolder)
{
    // Most cases aim at the previous take, a file that exists, so a run that writes too early
    // would destroy something the test can notice.
    const auto out = path ("previous.wav");
    // A complete source with a fixed seed. Cases built on it add their own mistake, so no missing
    // source gets in the way.
    const juce::StringArray silence { "--silence", "1", "--seed", "1" };

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        // The telling part of the message, not necessarily the whole line.
        juce::String message;
    };

    // base is taken by value, so adding a case's arguments leaves the shared silence list as it
    // was.
    const auto with = [] (juce::StringArray base, const juce::StringArray& more)
    {
        base.addArray (more);
        return base;
    };

    // Some figures follow from the arguments. With four beats to a bar, 1801 bars at 120 BPM last
    // 1801 * 2 = 3602 s, just over the hour, and 8 bars at 128 BPM last 15 s. Quoted text is cut
    // after 60 characters: "mix=" and 56 nines, or "Loud" fifteen times, while the count tells the
    // full length. Names of 300 characters break the limit for one file name; the 17 nested
    // directories of 250 characters each keep to it, but together break the limit for a path.
    const Case cases[] = {
        // The command line itself: exit 2.
        { with (silence, { "--set", "colour=3", "-o", out }), 2, "--set colour=3: unknown parameter 'colour' (known: noise tone mix freq width peak input output)" },
        { with (silence, { "--set", "output=30", "-o", out }), 2, "value 30 for 'output' is outside its range -24 to 24" },
        { with (silence, { "--sweep", "freq=10:800", "-o", out }), 2, "outside its range 20 to 20000" },
        { with (silence, { "--set", "mix=lots", "-o", out }), 2, "not a number" },
        { with (silence, { "--sample-rate", "8000", "-o", out }), 2, "--sample-rate: expects a whole number from 22050 to 192000, got '8000'" },
        { with (silence, { "--bits", "20", "-o", out }), 2, "--bits: expects 16, 24 or 32" },
        { silence, 2, "give the output file with -o FILE" },
        { { "-o", out }, 2, "give one of --input FILE, --silence SECONDS or --bars N --bpm B" },
        { { "--bars", "8", "--bpm", "19.9", "-o", out }, 2, "tempo from 20 to 999" },
        { { "--bars", "8", "--bpm", "1000", "-o", out }, 2, "tempo from 20 to 999" },
        { { "--bars", "0", "--bpm", "120", "-o", out }, 2, "above 0" },
        { { "--bars", "-2", "--bpm", "120", "-o", out }, 2, "above 0" },
        { { "--bars", "8", "-o", out }, 2, "--bars needs a tempo" },
        { { "--bars", "1801", "--bpm", "120", "-o", out }, 2, "1801 bars at 120 BPM would last 3602 s; the longest render is 3600 s (one hour)" },
        { { "--silence", "3600.01", "-o", out }, 2, "--silence 3600.01 would last 3600.01 s" },
        { { "--silence", "1e10", "-o", out }, 2, "--silence 10000000000 would last 10000000000 s; the longest render is 3600 s (one hour)" },
        { { "--bars", "1e10", "--bpm", "120", "-o", out }, 2, "10000000000 bars at 120 BPM would last 20000000000 s" },
        { with (silence, { "--curve", "mix=0:0,0.5:10,0.4:20", "-o", out }), 2, "must increase" },
        { with (silence, { "--curve", "mix=0:0,1.5:10", "-o", out }), 2, "outside the render" },
        { { "--bars", "4", "--bpm", "120", "--curve", "mix=0b:0,5b:100", "-o", out }, 2, "curve position 5b for 'mix' is outside the render (4.00 bars)" },
        { { "--bars", "4", "--bpm", "120", "--curve", "mix=0:0,2b:100,0.4:50", "-o", out }, 2, "must increase" },
        { with (silence, { "--curve", "mix=0:0,6b:100", "-o", out }), 2, "add --bpm" },
        { with (silence, { "--curve", "mix=0:0,1:150", "-o", out }), 2, "outside its range 0 to 100" },
        { with (silence, { "--curve", "input=0:-6,0.5:0:exp,1:6", "-o", out }), 2, "same sign" },
        { with (silence, { "--sweep", "input=0:6:exp", "-o", out }), 2, "same sign" },
        { with (silence, { "-o", path ("out.mp3") }), 2, "unknown output format '.mp3'" },
        { with (silence, { "--bits", "32", "-o", path ("out.flac") }), 2, "FLAC files hold 16 or 24-bit samples" },
        { with (silence, { "--peak", "-1", "--loudness", "-14", "-o", out }), 2, "--peak cannot be combined with --loudness" },
        { with (silence, { "--sweep", "freq=200:8000", "--set", "freq=800", "-o", out }), 2, "'freq' is given twice (--set freq=800 and --sweep freq=200:8000)" },
        { with (silence, { "--spectrogram", path ("s.jpg"), "-o", out }), 2, "the spectrogram is a PNG picture: name it .png" },
        { with (silence, { "-o", out, "--save-state", path ("x.png"), "--spectrogram", path ("x.png") }), 2, "--save-state and --spectrogram name the same file" },
        { with (silence, { "-o", out, "--save-state", path ("./previous.wav") }), 2, "-o and --save-state name the same file" },
        { { "--input", path ("mono.wav"), "--channels", "2", "-o", out }, 2, "--input cannot be combined with --channels" },
        { with (silence, { "--bpm", "120", "--bpm", "130", "-o", out }), 2, "--bpm is given more than once" },
        { with (silence, { "--preset", "Loud", "-o", out }), 2, "--preset: no factory preset is named 'Loud' (liftora-render --list-presets lists them)" },
        { with (silence, { "--preset", juce::String::repeatedString ("Loud", 1000), "-o", out }), 2, "--preset: no factory preset is named 'LoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoudLoud... [cut: 4000 characters]' (liftora-render" },
        // Every value a message quotes is cut, and says so.
        { with (silence, { "--bpm", juce::String::repeatedString ("1", 100000), "-o", out }), 2, "--bpm: expects a tempo from 20 to 999, got '" + juce::String::repeatedString ("1", 60) + "... [cut: 100000 characters]'" },
        { with (silence, { "--set", juce::String::repeatedString ("k", 100000) + "=1", "-o", out }), 2, "--set " + juce::String::repeatedString ("k", 60) + "... [cut: 100002 characters]: unknown parameter '" + juce::String::repeatedString ("k", 60) + "... [cut: 100000 characters]'" },
        { with (silence, { "--set", "mix=" + juce::String::repeatedString ("9", 100000), "-o", out }), 2, "is not a number (mix=" + juce::String::repeatedString ("9", 56) + "... [cut: 100004 characters])" },
        { with (silence, { "--curve", "mix=0:0," + juce::String::repeatedString ("p", 100000) + ":1", "-o", out }), 2, "'" + juce::String::repeatedString ("p", 60) + "... [cut: 100000 characters]' is not a position" },
        // Numbers are decimal, as everywhere in the manual.
        { with (silence, { "--seed", "0x10", "-o", out }), 2, "--seed: expects a whole number" },
        { { "--bars", "8", "--bpm", "0x80", "-o", out }, 2, "--bpm: expects a tempo from 20 to 999, got '0x80'" },
        { with (silence, { "--preset", "Pink Lift", "--state", path ("good.state"), "-o", out }), 2, "--preset cannot be combined with --state" },
        { { "--list-presets", "-o", out }, 2, "--list-presets lists the presets and takes no other option; --output does not apply" },
        { with (silence, { "-o", out, "--bogus", "1" }), 2, "unknown option '--bogus'" },
        { with (silence, { "-o", out, "extra" }), 2, "unexpected argument 'extra'" },
        { with (silence, { "-o", out, "two\nlines\r" }), 2, "unexpected argument 'two\\nlines\\r'" },
        { { "-o", out, "--silence" }, 2, "--silence needs a value" },
        { { "--pack", path ("r.json"), "-o", path ("pack"), "--bpm", "120" }, 2, "with --pack, the recipe holds the settings; --bpm does not apply" },
        // Files: exit 1.
        { { "--input", path ("missing.wav"), "-o", out }, 1, "missing.wav: no such file or directory" },
        { { "--input", path ("sub"), "-o", out }, 1, "sub: it is a directory" },
        { { "--input", path ("text.wav"), "-o", out }, 1, "not a WAV, FLAC or AIFF file" },
        { { "--input", path ("cut.wav"), "-o", out }, 1, "its header promises 48000 samples but the file holds 4800 (is it cut short?)" },
        { { "--input", path ("in.wav"), "-o", path ("in.wav") }, 1, "in.wav: it is an input of this render, which would be lost" },
        { { "--input", path ("in.wav"), "--bars", "8", "--bpm", "128", "-o", out }, 1, "8 bars at 128 BPM last 15 s, but in.wav lasts 1 s: leave out --bars" },
        { with (silence, { "--state", path ("text.wav"), "-o", out }), 1, "is not a saved Liftora state" },
        { with (silence, { "--state", path ("magic.state"), "-o", out }), 1, "is not a saved Liftora state: the plug-in would ignore it" },
        { with (silence, { "--state", path ("good.state"), "--save-state", path ("good.state"), "-o", out }), 1, "good.state: it is an input of this render" },
        // Every destination, whatever its path's shape, is refused before the first sample, with the system's reason.
        { with (silence, { "-o", path ("no/such/dir/out.wav") }), 1, "no/such/dir/out.wav: no such file or directory" },
        { with (silence, { "-o", path ("sub") + "/" }), 1, "it is a directory" },
        { with (silence, { "-o", path ("previous.wav") + "/" }), 1, "previous.wav/: not a directory" },
        { with (silence, { "-o", path ("new.wav") + "/" }), 1, "new.wav/: is a directory" },
        { with (silence, { "-o", path ("text.wav/out.wav") }), 1, "text.wav/out.wav: not a directory" },
        { with (silence, { "-o", path ("loop/out.wav") }), 1, "loop/out.wav: too many levels of symbolic links" },
        { with (silence, { "-o", path ("loop.wav") }), 1, "loop.wav: too many levels of symbolic links" },
        { { "--silence", "3600", "--sample-rate", "96000", "-o", path (juce::String::repeatedString ("x", 300) + ".wav") }, 1, "xxx.wav: file name too long" },
        { with (silence, { "-o", out, "--spectrogram", path (juce::String::repeatedString ("x", 300) + ".png") }), 1, "xxx.png: file name too long" },
        { with (silence, { "-o", out, "--save-state", path (juce::String::repeatedString ("x", 300) + ".state") }), 1, "xxx.state: file name too long" },
        { with (silence, { "-o", out, "--save-state", path ("no/such/dir/riser.state") }), 1, "riser.state: no such file or directory" },
        { with (silence, { "-o", path (juce::String::repeatedString (juce::String::repeatedString ("d", 250) + "/", 17) + "out.wav") }), 1, "out.wav: file name too long" },
        { with (silence, { "-o", "/dev/null" }), 1, "cannot write /dev/null: it is not a regular file (a device, a pipe or a socket), which would be replaced" },
        { with (silence, { "-o", "/proc/liftora-render-test.wav" }), 1, "cannot write" },
        { with (silence, { "--set", "mix=100", "--loudness", "-3", "--bits", "16", "-o", out }), 1, "above 0 dBFS in a 16-bit file" },
        { with (silence, { "--set", "mix=100", "--peak", "0.5", "-o", out }), 1, "above 0 dBFS in a 24-bit file" },
        { with (silence, { "--set", "mix=0", "--peak", "-1", "-o", out }), 1, "the render is silent" },
    };

    // The folder is handed over too, so that each refusal can be checked against its contents.
    for (const auto& c : cases)
        expectRefused (c.arguments, c.exitCode, c.message, folder);

    // The same folder takes a good render, over the previous take.
    const auto [exitCode, printed] = runTool (with (silence, { "--quiet", "-o", out }));
    // This run differs from the refused ones only in having no mistake, which shows that neither
    // the folder nor the existing output file was the reason for the refusals.
    EXPECT_EQ (exitCode, 0) << printed;
    // One second at the default 48 kHz. The previous take was plain text, so audio of this length
    // can only come from the new render.
    EXPECT_EQ (readAudio (file ("previous.wav")).getNumSamples(), 48000);
}

// Checks the help text as a user reads it: line width, an example for each listed option, and
// exact lines for some parameters. The version has to be a bare number after the tool's name.
TEST_F (RenderCommandLineTest, HelpAndVersionAnswerAndExitZero)
{
    const auto [helpCode, help] = runTool ({ "--help" });
    EXPECT_EQ (helpCode, 0);
    // Lines of at most 80 characters fit a standard terminal without wrapping.
    for (const auto& line : juce::StringArray::fromLines (help))
        EXPECT_LE (line.length(), 80) << line;

    // Each option comes with an example; each parameter with its range, unit and default.
    for (const auto* option : { "--input", "--silence", "--bars", "--bpm", "--beats-per-bar", "--channels", "--sample-rate", "--block", "--bits", "--set", "--sweep", "--curve", "--peak", "--true-peak", "--loudness", "--seed", "--state", "--save-state", "--spectrogram", "--output", "--pack", "--plugin", "--song", "--start-bar" })
    {
        // An option stands either at the start of its entry, after two spaces, or behind a short
        // form and a comma. The trailing space keeps --peak or --bars from matching inside a
        // longer name.
        const auto from = help.indexOf (juce::String ("  ") + option + " ") >= 0 ? help.indexOf (juce::String ("  ") + option + " ") : help.indexOf (juce::String (",") + option + " ");
        ASSERT_GE (from, 0) << option;
        // An entry runs to the next line that starts with an option. The search begins 4
        // characters on, past the start of this entry. With no further entry, indexOf gives -1 and
        // substring an empty text, so a listed option that came last would fail the check for its
        // example.
        const auto next = help.indexOf (from + 4, "\n  -");
        EXPECT_TRUE (help.substring (from, next).contains ("e.g. ")) << option;
    }
    EXPECT_TRUE (help.contains ("freq    20 to 20000 Hz")) << help;
    EXPECT_TRUE (help.contains ("default 800")) << help;
    // Liftora Sync's own, its length in bars.
    EXPECT_TRUE (help.contains ("Liftora Sync's (--plugin sync)")) << help;
    // The spacing is part of the expectation, so a change to the column widths of the table has to
    // be made here as well.
    EXPECT_TRUE (help.contains ("  length   1, 2, 4, 8, 16, 32 bars          default 8\n")) << help;
    EXPECT_TRUE (help.contains ("  swell    -48 to 0 dB                      default -12\n")) << help;

    const auto [versionCode, version] = runTool ({ "--version" });
    EXPECT_EQ (versionCode, 0);
    // After trim, the space at the end of this prefix can only be there if something follows it.
    // The next check relies on that, because containsOnly accepts an empty text.
    EXPECT_TRUE (version.trim().startsWith ("liftora-render ")) << version;
    EXPECT_TRUE (version.trim().fromFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789.")) << version;
}

// Sends the tool's output to places that refuse it, a full device, a closed descriptor and a pipe
// without a reader, and expects status 3 each time, while a take that was asked for is still
// complete.
TEST_F (RenderCommandLineTest, APrintThatFailsIsAFailureAndTheTakeIsStillWrittenWhole)
{
    struct Case
    {
        juce::StringArray arguments;
        const char* redirection; // as a shell gives it
        int exitCode;
        // Compared with the whole of standard error, so any additional line fails the case.
        const char* message;
    };
    // 0.2 s at the default 48 kHz make the 9600 samples expected below.
    const juce::StringArray take { "--silence", "0.2", "--seed", "1", "-o", path ("take.wav") };
    // The output gain of 24 dB drives a 16-bit file into clipping, so that the tool has a warning
    // to print on standard error.
    const juce::StringArray clipping { "--silence", "0.2", "--set", "mix=100", "--set", "noise=0", "--set", "output=24", "--bits", "16", "--seed", "2", "-o", path ("take.wav") };
    const Case cases[] = {
        { { "--help" }, ">/dev/full", 3, "liftora-render: cannot print to standard output: no space left on device\n" },
        { { "--version" }, ">/dev/full", 3, "liftora-render: cannot print to standard output: no space left on device\n" },
        { { "--list-presets" }, ">&-", 3, "liftora-render: cannot print to standard output: it is closed\n" },
        { take, ">/dev/full", 3, "liftora-render: cannot print to standard output: no space left on device\n" },
        { take, ">&-", 3, "liftora-render: cannot print to standard output: it is closed\n" },
        // Its warning goes nowhere: nothing can be said, the status says it.
        { clipping, "2>/dev/full", 3, "" },
        // A failure keeps its own status.
        { { "--bogus" }, "2>/dev/full", 2, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" ") + " " + c.redirection);
        // Removes the take of the case before, which would otherwise pass for this one's.
        file ("take.wav").deleteFile();
        // bash takes the word after the script as $0, here the tool's path, and the rest as $@, so
        // arguments with spaces survive unquoted. exec replaces the shell with the tool, so the
        // exit code is the tool's own. When standard error is the one that fails, standard output
        // goes to /dev/null and cannot cause a failure itself.
        juce::StringArray command { "bash", "-c", juce::String ("exec \"$0\" \"$@\" ") + c.redirection + (juce::String (c.redirection).startsWith ("2") ? " >/dev/null" : ""), LIFTORA_RENDER_PATH };
        command.addArray (c.arguments);
        juce::ChildProcess process;
        // Only standard error is collected, since standard output is what most cases break on
        // purpose.
        ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdErr));
        // Reads until the tool closes its end and only then waits for it, so a long message cannot
        // fill the pipe and block the tool.
        const auto printed = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (60000));
        EXPECT_EQ (static_cast<int> (process.getExitCode()), c.exitCode);
        EXPECT_EQ (printed, c.message);
        // Cases without an output file, such as --help, have no take to look at.
        if (c.arguments.contains ("-o"))
        {
            EXPECT_EQ (readAudio (file ("take.wav")).getNumSamples(), 9600);
        }
    }

    // A closed pipe ends it quietly, as the core utilities end, and the status still tells a
    // script that the take was written.
    for (const auto& arguments : { take, juce::StringArray { "--help" }, juce::StringArray { "--version" }, juce::StringArray { "--list-presets" } })
    {
        SCOPED_TRACE (arguments.joinIntoString (" ") + " | (closed)");
        file ("take.wav").deleteFile();
        const auto [status, said] = runIntoClosedPipe (arguments);
        // Status 3 also shows that the tool ended by itself: death by SIGPIPE would come back as
        // 141.
        EXPECT_EQ (status, 3);
        // Unlike a full device or a closed descriptor, a reader that has left is no error to
        // report, so standard error stays empty.
        EXPECT_EQ (said, "");
        if (arguments.contains ("-o"))
        {
            EXPECT_EQ (readAudio (file ("take.wav")).getNumSamples(), 9600);
        }
    }
}

// Renders without --seed, picks the chosen seed out of the printed summary, looks for it in the
// file's metadata, and renders again with it to get the same samples.
TEST_F (RenderCommandLineTest, ASeedIsChosenPrintedAndStoredWhenNoneIsGiven)
{
    const auto [exitCode, printed] = runTool ({ "--silence", "0.5", "--set", "mix=100", "--block", "300", "-o", path ("take.wav") });
    ASSERT_EQ (exitCode, 0) << printed;
    // Cuts out the word between "give --seed " and the next space. If the phrase is missing the
    // result is empty, which the next check catches.
    const auto seed = printed.fromFirstOccurrenceOf ("give --seed ", false, false).upToFirstOccurrenceOf (" ", false, false);
    // The minus sign is allowed because a seed may be negative.
    ASSERT_TRUE (seed.isNotEmpty() && seed.containsOnly ("-0123456789")) << printed;

    juce::StringPairArray metadata;
    const auto take = readAudio (file ("take.wav"), nullptr, &metadata);
    // The comment has to end with the block size as well as the seed, since both are given again
    // for the second render.
    EXPECT_TRUE (metadata[juce::WavAudioFormat::riffInfoComment2].endsWith ("seed " + seed + ", block 300")) << metadata.getDescription();

    // The seed and block size printed and stored give the take again.
    ASSERT_EQ (runTool ({ "--silence", "0.5", "--set", "mix=100", "--block", "300", "--seed", seed, "-o", path ("again.wav") }).first, 0);
    const auto again = readAudio (file ("again.wav"));
    // Has to stop the test on a mismatch, because the comparison below reads take's length from
    // both buffers.
    ASSERT_EQ (again.getNumSamples(), take.getNumSamples());
    // Compares the bits and not the values, so even a difference between 0 and -0 would show.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (std::memcmp (again.getReadPointer (channel), take.getReadPointer (channel), sizeof (float) * static_cast<size_t> (take.getNumSamples())), 0);
}

// Renders far too loud into the default 24-bit file and checks the printed warning and levels
// against what the file really holds. The same render into a float file must give no warning.
TEST_F (RenderCommandLineTest, ClippingInAFixedPointFileIsReportedAndTheSummaryTellsTheFilesOwnLevels)
{
    const auto [exitCode, printed] = runTool ({ "--bars", "2", "--bpm", "128", "--set", "mix=100", "--set", "noise=0", "--set", "output=24", "--seed", "2", "-o", path ("hot.wav") });
    ASSERT_EQ (exitCode, 0) << printed;

    double sampleRate = 0.0;
    const auto written = readAudio (file ("hot.wav"), &sampleRate);
    int atFullScale = 0;
    // 8388607 / 8388608 is the largest positive value of a 24-bit sample, and the absolute value
    // also catches the negative end at -1. Each comparison adds 0 or 1 to the count.
    for (int channel = 0; channel < written.getNumChannels(); ++channel)
        for (int i = 0; i < written.getNumSamples(); ++i)
            atFullScale += std::abs (written.getSample (channel, i)) >= 8388607.0f / 8388608.0f;

    // The number between "warning: " and " samples". Without a warning the text is empty and gives
    // 0, which fails the next check.
    const auto clipped = printed.fromFirstOccurrenceOf ("warning: ", false, false).upToFirstOccurrenceOf (" samples", false, false).getIntValue();
    EXPECT_GT (clipped, 1000) << printed;
    // A sample may reach full scale without having been cut, so the file can hold slightly more of
    // them than the tool reports. The next line allows a gap of one percent: with 2000 at full
    // scale, at least 1980 must be reported.
    EXPECT_LE (clipped, atFullScale);
    EXPECT_GE (clipped, atFullScale * 99 / 100);

    // Measures the samples read back from the file, after clipping, so a summary computed from the
    // louder signal before it was written would not match.
    LevelMeter meter (written.getNumChannels(), sampleRate, true);
    meter.add (written, written.getNumSamples());
    EXPECT_TRUE (printed.contains ("| peak " + juce::String (juce::Decibels::gainToDecibels (meter.samplePeak()), 2) + " dBFS |")) << printed;
    EXPECT_TRUE (printed.contains ("| " + juce::String (*meter.loudness(), 2) + " LUFS")) << printed;

    // A float file holds it all, and has nothing to report.
    const auto [floatCode, floatPrinted] = runTool ({ "--bars", "2", "--bpm", "128", "--set", "mix=100", "--set", "noise=0", "--set", "output=24", "--seed", "2", "--bits", "32", "-o", path ("hot-float.wav") });
    EXPECT_EQ (floatCode, 0);
    EXPECT_FALSE (floatPrinted.contains ("clipped")) << floatPrinted;
}

// Stops a long render by signal or by a file size limit and compares the folder with a snapshot
// from before. A damaged previous take, a leftover staged file or a stray picture would each make
// a difference.
TEST_F (RenderCommandLineTest, AnInterruptedOrFailingRunLeavesTheFolderAsItWas)
{
    // Taken before the first run and used for all of them, so whatever one run leaves behind also
    // fails those after it.
    const auto before = snapshot (folder);

    struct Case
    {
        const char* what;
        int signal; // 0: none, the file size limit stops it
        int exitCode;
    };
    // The signal cases follow the shell's convention, 130 for SIGINT and 143 for SIGTERM; a failed
    // write ends with the ordinary 1 for files.
    const Case cases[] = {
        { "Ctrl-C", SIGINT, 128 + SIGINT },
        { "termination", SIGTERM, 128 + SIGTERM },
        { "a full disk (a file size limit)", 0, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Ten minutes of audio: long enough to be stopped on its way, over the previous take.
        const juce::StringArray arguments { "--silence", "600", "--set", "mix=100", "--seed", "1", "--spectrogram", path ("previous.png"), "-o", path ("previous.wav") };
        // For the case without a signal, bash sets the limit and then becomes the tool through
        // exec, which keeps it. ulimit -f counts in units of 1024 bytes, so 256 stops any file at
        // 256 KiB, far below ten minutes of audio. The "-" only fills $0, so that $@ starts with
        // the tool.
        ToolProcess tool (arguments, c.signal == 0 ? juce::StringArray { "bash", "-c", "ulimit -f 256; exec \"$@\"", "-" } : juce::StringArray());
        ASSERT_TRUE (tool.started());
        if (c.signal != 0)
        {
            // Waits until a staged file exists. A signal sent earlier might arrive before there is
            // anything to clean up, and the test would prove nothing.
            ASSERT_TRUE (waitFor ([&]
                { return stagedFiles (folder) > 0; }));
            tool.signal (c.signal);
        }
        EXPECT_EQ (tool.wait(), c.exitCode);
        EXPECT_TRUE (snapshot (folder) == before) << describe (snapshot (folder));
    }

    // What the user reads when the disk is full.
    const auto message = runTool ({ "--silence", "5", "--seed", "1", "-o", path ("previous.wav") }, { "bash", "-c", "ulimit -f 64; exec \"$@\"", "-" }).second;
    // The limit of 64 KiB is again far below what five seconds need. The message names the path
    // the user gave, not the staged file, along with the system's reason.
    EXPECT_TRUE (message.contains ("cannot write " + path ("previous.wav") + ": file too large")) << message;
    EXPECT_TRUE (snapshot (folder) == before);
}

// Renders a long file together with its spectrogram and checks the tool's peak memory, after
// making sure that the whole length was really written.
TEST_F (RenderCommandLineTest, MemoryStaysBoundedWhateverTheLength)
{
    // Five minutes at 192 kHz: held whole, as floats, this render alone would take 230 MB.
    ToolProcess tool ({ "--silence", "300", "--sample-rate", "192000", "--channels", "1", "--bits", "16", "--set", "mix=100", "--seed", "1", "--spectrogram", path ("long.png"), "-o", path ("long.wav") });
    ASSERT_TRUE (tool.started());
    // The memory figure below is read only after the tool has ended, so it covers the complete
    // run.
    ASSERT_EQ (tool.wait(), 0);
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file ("long.wav")));
    // createReaderFor returns null for a file it cannot read, so the test has to stop here before
    // using the reader.
    ASSERT_NE (reader, nullptr);
    // 57,600,000 samples. At 4 bytes each that is the 230 MB named above, which the limit of 150
    // MB below rules out.
    EXPECT_EQ (reader->lengthInSamples, 300 * 192000);
    EXPECT_LT (tool.maxResidentKilobytes, 150 * 1024);
}
