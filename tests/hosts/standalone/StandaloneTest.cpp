// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone program as a Linux studio runs it: in an X display (ctest runs this under
// xvfb-run), on a JACK server with the dummy driver (no sound card), started from a settings file
// that chose JACK, in a home folder of its own. Every wait is for an event (a port registered, a
// window mapped, a property set, frames counted, the process gone), bounded by a deadline.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TestProcess.h"
#include "standalone/PresetMenu.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <jack/jack.h>

// After GoogleTest and JUCE: Xlib's macros (None, Bool, ...) would rename parts of them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds (60);

const juce::File standaloneProgram { LIFTORA_STANDALONE_PROGRAM };

/** A home folder of the test's own, removed afterwards. */
struct Home
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("liftora-standalone", "");
    Home() { folder.createDirectory(); }
    ~Home() { folder.deleteRecursively(); }
    juce::File settings() const { return folder.getChildFile (".config/Liftora.settings"); }
};

/** The standalone program as a child process, with `changes` to the environment (an empty value
    removes a variable); stdout and stderr go to one file. Killed if a test leaves it running. */
class Standalone : public TestProcess::Child
{
public:
    Standalone (const juce::File& output, const std::vector<std::pair<std::string, std::string>>& changes)
        : Child ({ { standaloneProgram.getFullPathName().toStdString() }, {}, changes, TestProcess::Options::Output::toFile, output.getFullPathName().toStdString() })
    {
    }
};

/** An exit status as a shell gives it, in words. */
std::string describe (int status)
{
    return status > 128 ? "signal " + std::to_string (status - 128) : "exit " + std::to_string (status);
}

// ---------------------------------------------------------------------------------------------
// Audio: what the program does to a test tone, against the processor run offline.

constexpr double sampleRate = 48000.0;
constexpr int period = 1024;
constexpr double toneHz = 100.0, toneAmplitude = 0.25;
constexpr int analysedFrames = 3 * 48000; // a whole number of the tone's cycles

/** The levels that show the riser at work: the tone passed through, and the noise in octave
    bands around the band-pass's default centre (800 Hz). */
struct Levels
{
    double toneDb = 0;
    std::vector<double> bandDb; // octaves with the centre in the third: 141-283 Hz ... 2263-4525 Hz

    static constexpr double centreHz = 800.0;
    static constexpr int centreBand = 2;

    static Levels of (const float* samples, int count)
    {
        Levels levels;
        double s = 0, c = 0;
        for (int i = 0; i < count; ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * toneHz * i / sampleRate;
            s += samples[i] * std::sin (phase);
            c += samples[i] * std::cos (phase);
        }
        levels.toneDb = juce::Decibels::gainToDecibels (2.0 * std::hypot (s, c) / count, -200.0);

        // Averaged power spectra of Hann-windowed frames, half overlapping.
        constexpr int order = 12, size = 1 << order;
        juce::dsp::FFT fft (order);
        juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
        std::vector<double> power (size / 2 + 1, 0.0);
        std::vector<float> frame (2 * size);
        for (int start = 0; start + size <= count; start += size / 2)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            std::copy (samples + start, samples + start + size, frame.begin());
            window.multiplyWithWindowingTable (frame.data(), size);
            fft.performFrequencyOnlyForwardTransform (frame.data());
            for (size_t bin = 0; bin < power.size(); ++bin)
                power[bin] += double (frame[bin]) * frame[bin];
        }
        for (int band = 0; band < 5; ++band)
        {
            const double low = centreHz * std::pow (2.0, band - centreBand - 0.5);
            double sum = 0;
            for (size_t bin = 0; bin < power.size(); ++bin)
                if (const double hz = double (bin) * sampleRate / size; hz >= low && hz < 2.0 * low)
                    sum += power[bin];
            levels.bandDb.push_back (10.0 * std::log10 (sum + 1e-30));
        }
        return levels;
    }
};

/** The processor at its defaults over the test tone, as the program runs it. */
Levels referenceLevels()
{
    LiftoraAudioProcessor processor;
    processor.prepareToPlay (sampleRate, period);
    const int skipped = 8 * period;
    juce::AudioBuffer<float> all (2, skipped + analysedFrames + period);
    juce::MidiBuffer midi;
    for (int start = 0; start + period <= all.getNumSamples(); start += period)
    {
        juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), 2, start, period);
        for (int i = 0; i < period; ++i)
        {
            const auto value = float (toneAmplitude * std::sin (juce::MathConstants<double>::twoPi * toneHz * (start + i) / sampleRate));
            block.setSample (0, i, value);
            block.setSample (1, i, value);
        }
        processor.processBlock (block, midi);
    }
    return Levels::of (all.getReadPointer (0, skipped), analysedFrames);
}

/** A JACK client with a stereo test tone out and a stereo recorder in, on a server of the test's
    own, which libjack starts from the home's .jackdrc and which ends with its last client. */
class ToneAndRecorder
{
public:
    explicit ToneAndRecorder (const char* name)
    {
        client = jack_client_open (name, JackNullOption, nullptr);
        if (client == nullptr)
            return;
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto number = std::to_string (channel + 1);
            tone[channel] = jack_port_register (client, ("tone_" + number).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            recorder[channel] = jack_port_register (client, ("recorder_" + number).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            recording[channel].resize (analysedFrames);
        }
        jack_set_process_callback (client, process, this);
        jack_set_port_registration_callback (client, [] (jack_port_id_t, int, void* arg) { wake (arg); }, this);
        jack_set_port_connect_callback (client, [] (jack_port_id_t, jack_port_id_t, int, void* arg) { wake (arg); }, this);
        jack_set_xrun_callback (client, xrun, this);
        jack_activate (client);
    }

    ~ToneAndRecorder()
    {
        if (client != nullptr)
            jack_client_close (client);
    }

    bool running() const { return client != nullptr; }
    double rate() const { return jack_get_sample_rate (client); }

    /** Waits until every one of `names` is a port on the server that is connected to another. */
    bool waitForConnectedPorts (const std::vector<std::string>& names)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, patience, [&] {
            return std::all_of (names.begin(), names.end(), [&] (const auto& name) {
                const auto* port = jack_port_by_name (client, name.c_str());
                return port != nullptr && jack_port_connected (port) > 0;
            });
        });
    }

    /** Connects the tone to the program's inputs, alone: the device's capture ports, which the
        program connects itself to, are silent on the dummy driver but need not be elsewhere. */
    void connectThrough (const std::string& program)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto number = std::to_string (channel + 1);
            const auto input = program + ":in_" + number;
            if (const char** sources = jack_port_get_all_connections (client, jack_port_by_name (client, input.c_str())))
            {
                for (const char** source = sources; *source != nullptr; ++source)
                    jack_disconnect (client, *source, input.c_str());
                jack_free (sources);
            }
            jack_connect (client, jack_port_name (tone[channel]), input.c_str());
            jack_connect (client, (program + ":out_" + number).c_str(), jack_port_name (recorder[channel]));
        }
    }

    /** Records what comes back, after a few periods for the connections to settle; again when
        the server reports an xrun meanwhile (a busy machine, not the program's doing), keeping
        the last take after three: a few lost periods move the levels far less than the
        tolerances, which then decide. */
    bool record()
    {
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            const int xrunsBefore = xruns.load();
            recorded = -8 * period;
            armed = true;
            std::unique_lock lock (mutex);
            if (! changed.wait_for (lock, patience, [this] { return ! armed.load(); }))
                return false;
            if (xruns.load() == xrunsBefore)
                break;
        }
        return true;
    }

    const float* channel (int index) const { return recording[index].data(); }

private:
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<ToneAndRecorder*> (arg);
        float* out[2] { static_cast<float*> (jack_port_get_buffer (self.tone[0], frames)),
                        static_cast<float*> (jack_port_get_buffer (self.tone[1], frames)) };
        const float* in[2] { static_cast<const float*> (jack_port_get_buffer (self.recorder[0], frames)),
                             static_cast<const float*> (jack_port_get_buffer (self.recorder[1], frames)) };
        const double step = juce::MathConstants<double>::twoPi * toneHz / jack_get_sample_rate (self.client);
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            out[0][i] = out[1][i] = float (toneAmplitude * std::sin (self.phase));
            self.phase = std::fmod (self.phase + step, juce::MathConstants<double>::twoPi);
        }
        if (! self.armed.load())
            return 0;
        for (jack_nframes_t i = 0; i < frames && self.recorded < analysedFrames; ++i, ++self.recorded)
            if (self.recorded >= 0)
                for (int channel = 0; channel < 2; ++channel)
                    self.recording[channel][size_t (self.recorded)] = in[channel][i];
        if (self.recorded >= analysedFrames)
        {
            // A test client: a short lock here is no concern, a lost wake-up would be.
            const std::lock_guard lock (self.mutex);
            self.armed = false;
            self.changed.notify_all();
        }
        return 0;
    }

    /** A port came or was connected: the waits look again. */
    static void wake (void* arg)
    {
        auto& self = *static_cast<ToneAndRecorder*> (arg);
        const std::lock_guard lock (self.mutex);
        self.changed.notify_all();
    }

    static int xrun (void* arg)
    {
        ++static_cast<ToneAndRecorder*> (arg)->xruns;
        return 0;
    }

    jack_client_t* client = nullptr;
    jack_port_t* tone[2] {};
    jack_port_t* recorder[2] {};
    std::vector<float> recording[2];
    double phase = 0;
    int recorded = 0;
    std::atomic<bool> armed { false };
    std::atomic<int> xruns { 0 };
    std::mutex mutex;
    std::condition_variable changed;
};

TEST (Standalone, ChosenJackPassesAudioThroughTheRiserAndQuitsKeepingTheSettings)
{
    Home home;
    // The choice of JACK as the program saves it from its audio settings, with the input unmuted.
    ASSERT_TRUE (home.settings().getParentDirectory().createDirectory());
    ASSERT_TRUE (home.settings().replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
)"));
    const auto server = "liftora-test-" + std::to_string (getpid());
    ASSERT_TRUE (home.folder.getChildFile (".jackdrc").replaceWithText (
        "/usr/bin/jackd -T -d dummy -r 48000 -p " + juce::String (period) + " -C 2 -P 2\n"));
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    setenv ("JACK_DEFAULT_SERVER", server.c_str(), 1);
    unsetenv ("JACK_NO_START_SERVER");

    ToneAndRecorder jack ("liftora-test");
    ASSERT_TRUE (jack.running()) << "no JACK server could be started from " << home.folder.getChildFile (".jackdrc").getFullPathName();
    ASSERT_EQ (jack.rate(), sampleRate);

    const auto log = home.folder.getChildFile ("liftora.log");
    Standalone program (log, {});
    ASSERT_TRUE (program.started());
    // The program connects its ports to the chosen device (the dummy's system ports) itself.
    ASSERT_TRUE (jack.waitForConnectedPorts ({ "Liftora:in_1", "Liftora:in_2", "Liftora:out_1", "Liftora:out_2" }))
        << "Liftora registered and connected no stereo JACK ports: " << log.loadFileAsString();

    jack.connectThrough ("Liftora");
    ASSERT_TRUE (jack.record()) << "the recording of Liftora's outputs did not end";

    const auto expected = referenceLevels();
    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel + 1));
        const auto measured = Levels::of (jack.channel (channel), analysedFrames);
        std::cout << "channel " << channel + 1 << ": tone " << measured.toneDb << " dB (offline " << expected.toneDb << "), noise by octave";
        for (size_t band = 0; band < expected.bandDb.size(); ++band)
            std::cout << " " << measured.bandDb[band] << " (" << expected.bandDb[band] << ")";
        std::cout << " dB\n";
        EXPECT_NEAR (measured.toneDb, expected.toneDb, 0.5);
        for (size_t band = 0; band < expected.bandDb.size(); ++band)
            EXPECT_NEAR (measured.bandDb[band], expected.bandDb[band], 1.0) << "octave " << band;
        // The noise is there, shaped by the band-pass around its centre.
        EXPECT_GT (measured.bandDb[Levels::centreBand], measured.bandDb[0] + 3.0);
        EXPECT_GT (measured.bandDb[Levels::centreBand], measured.bandDb[4] + 3.0);
    }

    // A termination request (a session ending) quits as closing the window does: in order, with
    // the plug-in's state saved beside the audio settings, which keep JACK.
    program.signal (SIGTERM);
    EXPECT_EQ (describe (program.finish (patience)), "exit 0") << log.loadFileAsString();
    juce::PropertiesFile saved (home.settings(), {});
    const auto audioSetup = saved.getXmlValue ("audioSetup");
    ASSERT_NE (audioSetup, nullptr);
    EXPECT_EQ (audioSetup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_TRUE (saved.containsKey ("filterState"));
}

// ---------------------------------------------------------------------------------------------
// The window, as a task bar sees it.

/** The value of `key` in the menu entry's [Desktop Entry] group. */
juce::String desktopEntryValue (const juce::String& key)
{
    juce::StringArray lines;
    lines.addLines (juce::File (LIFTORA_DESKTOP_ENTRY).loadFileAsString());
    for (const auto& line : lines)
        if (line.startsWith (key + "="))
            return line.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

/** Waits for an X event matching `wanted`, up to the deadline. */
template <typename Predicate>
bool waitForEvent (Display* display, Clock::time_point deadline, Predicate&& wanted)
{
    for (;;)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            if (wanted (event))
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd connection { ConnectionNumber (display), POLLIN, 0 };
        poll (&connection, 1, int (left));
    }
}

std::optional<XClassHint> classOf (Display* display, Window window)
{
    XClassHint hint {};
    if (XGetClassHint (display, window, &hint) == 0)
        return std::nullopt;
    return hint;
}

/** The window's _NET_WM_ICON as width, height and ARGB pixels, or nothing. */
std::vector<unsigned long> iconOf (Display* display, Window window)
{
    const Atom icon = XInternAtom (display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty (display, window, icon, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success && data != nullptr)
    {
        if (format == 32)
            values.assign (reinterpret_cast<unsigned long*> (data), reinterpret_cast<unsigned long*> (data) + count);
        XFree (data);
    }
    return values;
}

TEST (Standalone, WindowHasTheClassAndIconItsMenuEntryNames)
{
    const auto wmClass = desktopEntryValue ("StartupWMClass");
    ASSERT_TRUE (wmClass.isNotEmpty()) << "the menu entry names no StartupWMClass";

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display (run under xvfb-run)";
    const Window root = DefaultRootWindow (display);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, False);

    Home home;
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);
    const auto log = home.folder.getChildFile ("liftora.log");
    Standalone program (log, {});
    ASSERT_TRUE (program.started());
    const auto deadline = Clock::now() + patience;

    Window window = 0;
    ASSERT_TRUE (waitForEvent (display, deadline, [&] (const XEvent& event) {
        if (event.type != MapNotify)
            return false;
        const auto hint = classOf (display, event.xmap.window);
        if (! hint)
            return false;
        const bool ours = juce::String (hint->res_class) == wmClass && juce::String (hint->res_name) == wmClass;
        XFree (hint->res_name);
        XFree (hint->res_class);
        if (ours)
            window = event.xmap.window;
        return ours;
    })) << "no window of class " << wmClass << " was mapped: " << log.loadFileAsString();

    // The icon may follow the mapping.
    XSelectInput (display, window, PropertyChangeMask);
    XSync (display, False);
    const Atom iconAtom = XInternAtom (display, "_NET_WM_ICON", False);
    if (iconOf (display, window).empty())
    {
        ASSERT_TRUE (waitForEvent (display, deadline, [&] (const XEvent& event) {
            return event.type == PropertyNotify && event.xproperty.atom == iconAtom;
        }));
    }

    // The picture the menu entry shows, drawn at the icon's size.
    const auto icon = iconOf (display, window);
    ASSERT_GE (icon.size(), 2u);
    const int width = int (icon[0]), height = int (icon[1]);
    ASSERT_EQ (icon.size(), size_t (2 + width * height));
    ASSERT_GE (width, 48);
    juce::Image expected (juce::Image::ARGB, width, height, true);
    {
        const auto drawable = juce::Drawable::createFromSVGFile (juce::File (LIFTORA_DESKTOP_ICON));
        ASSERT_NE (drawable, nullptr);
        juce::Graphics g (expected);
        drawable->drawWithin (g, expected.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto shown = juce::Colour (juce::uint32 (icon[size_t (2 + y * width + x)]));
            const auto wanted = expected.getPixelAt (x, y);
            if (std::abs (shown.getAlpha() - wanted.getAlpha()) > 2 || std::abs (shown.getRed() - wanted.getRed()) > 2
                || std::abs (shown.getGreen() - wanted.getGreen()) > 2 || std::abs (shown.getBlue() - wanted.getBlue()) > 2)
                ++differing;
        }
    EXPECT_EQ (differing, 0) << "pixels of the window's icon unlike the menu entry's";

    program.signal (SIGINT);
    EXPECT_EQ (describe (program.finish (patience)), "exit 0") << log.loadFileAsString();
    XCloseDisplay (display);
}

// ---------------------------------------------------------------------------------------------
// Where no window can open: one line that says why, and a failure status.

TEST (Standalone, WithoutXSaysWhyInOneLine)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<std::string, std::string>> environment;
        const char* message;
    };
    const Case cases[] = {
        { "no DISPLAY", { { "DISPLAY", "" } }, "liftora: cannot open a window: no X display (DISPLAY is not set)\n" },
        { "a display nobody serves", { { "DISPLAY", ":4999" } }, "liftora: cannot open a window on display :4999: no X server answers there, or it refuses this user\n" },
        { "no libX11", { { "LD_PRELOAD", LIFTORA_HIDE_X11 } }, "liftora: cannot open a window: the X11 client library libX11.so.6 is not installed (Debian: libx11-6)\n" },
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.what);
        Home home;
        auto environment = test.environment;
        environment.emplace_back ("HOME", home.folder.getFullPathName().toStdString());
        const auto log = home.folder.getChildFile ("liftora.log");
        Standalone program (log, environment);
        ASSERT_TRUE (program.started());
        EXPECT_EQ (describe (program.finish (patience)), "exit 1");
        EXPECT_EQ (log.loadFileAsString(), test.message);
    }
}

// ---------------------------------------------------------------------------------------------
// The factory presets in the Options menu.

/** The items of a menu, in order, separators left out. */
std::vector<juce::PopupMenu::Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<juce::PopupMenu::Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.push_back (it.getItem());
    return items;
}

TEST (StandalonePresets, OptionsMenuListsUntitledThenTheBankTickingTheEntryChosen)
{
    std::vector<juce::String> names { "Untitled" };
    for (const auto& preset : presetTable)
        names.push_back (preset.name);

    for (const auto ticked : { std::optional<std::size_t>(), std::optional<std::size_t> (0), std::optional<std::size_t> (7) })
    {
        SCOPED_TRACE (ticked ? "entry " + std::to_string (*ticked) + " ticked" : "none ticked");
        const auto items = itemsOf (PresetMenu::optionsMenu (ticked));

        // The presets, then JUCE's own items under the numbers its window acts on.
        ASSERT_EQ (items.size(), 5u);
        EXPECT_EQ (items[0].text, "Presets");
        const std::pair<int, const char*> juceItems[] { { 1, "Audio/MIDI Settings..." }, { 2, "Save current state..." }, { 3, "Load a saved state..." }, { 4, "Reset to default state" } };
        for (size_t i = 0; i < std::size (juceItems); ++i)
        {
            EXPECT_EQ (items[i + 1].itemID, juceItems[i].first);
            EXPECT_EQ (items[i + 1].text, juceItems[i].second);
            EXPECT_FALSE (PresetMenu::entryOf (items[i + 1].itemID).has_value());
        }

        ASSERT_NE (items[0].subMenu, nullptr);
        const auto presets = itemsOf (*items[0].subMenu);
        ASSERT_EQ (presets.size(), names.size());
        for (size_t i = 0; i < presets.size(); ++i)
        {
            EXPECT_EQ (presets[i].text, names[i]);
            EXPECT_EQ (PresetMenu::entryOf (presets[i].itemID), std::optional<std::size_t> (i)) << names[i];
            EXPECT_TRUE (presets[i].isEnabled);
            EXPECT_EQ (presets[i].isTicked, ticked == i) << names[i];
        }
    }
    EXPECT_FALSE (PresetMenu::entryOf (0).has_value()); // the menu dismissed
}

TEST (StandalonePresets, ChoosingAnEntrySetsEveryParameterAndTheEditorFollows)
{
    juce::PropertySet settings;
    PresetMenu::Chooser chooser (settings);
    LiftoraAudioProcessor processor;
    LiftoraAudioProcessorEditor editor (processor);
    auto& inputField = dynamic_cast<juce::Label&> (*editor.getChildComponent (6));
    auto& outputField = dynamic_cast<juce::Label&> (*editor.getChildComponent (7));

    const auto presets = itemsOf (*itemsOf (chooser.menu())[0].subMenu);
    for (size_t i = 0; i < presets.size(); ++i)
    {
        SCOPED_TRACE (presets[i].text.toStdString());
        // From the next entry, which differs in some parameter from every other.
        processor.applyPreset (PresetMenu::entry ((i + 1) % presets.size()));

        EXPECT_TRUE (chooser.choose (presets[i].itemID, processor));

        for (size_t p = 0; p < numParameters; ++p)
        {
            const auto& info = parameterTable[p];
            const auto expected = i == 0 ? info.defaultValue : presetTable[i - 1].values[p];
            EXPECT_NEAR (processor.apvts.getRawParameterValue (info.id)->load(), expected, info.interval * 0.5f) << info.id;
            const juce::String id (info.id);
            if (id == inputID || id == outputID)
            {
                EXPECT_EQ ((id == inputID ? inputField : outputField).getText(), LiftoraAudioProcessorEditor::formatGainText (expected));
            }
        }

        const auto ticked = itemsOf (*itemsOf (chooser.menu())[0].subMenu);
        for (size_t t = 0; t < ticked.size(); ++t)
            EXPECT_EQ (ticked[t].isTicked, t == i) << ticked[t].text;
    }
}

TEST (StandalonePresets, TheEntryChosenLastIsTickedInTheNextRunUntilAResetOrALoadedState)
{
    juce::PropertySet settings;
    LiftoraAudioProcessor processor;
    const auto tickedEntry = [] (const PresetMenu::Chooser& chooser) -> std::optional<juce::String>
    {
        for (const auto& item : itemsOf (*itemsOf (chooser.menu())[0].subMenu))
            if (item.isTicked)
                return item.text;
        return std::nullopt;
    };

    {
        PresetMenu::Chooser firstRun (settings);
        EXPECT_EQ (tickedEntry (firstRun), std::nullopt);
        EXPECT_TRUE (firstRun.choose (PresetMenu::firstPreset + 1, processor));
        EXPECT_EQ (tickedEntry (firstRun), "Pink Lift");
    }

    PresetMenu::Chooser nextRun (settings);
    EXPECT_EQ (tickedEntry (nextRun), "Pink Lift");

    // JUCE's own items are left to its window; they move the tick only where they change the values.
    struct Case
    {
        int item;
        std::optional<juce::String> ticked;
    };
    for (const auto& [item, ticked] : { Case { 0, "Pink Lift" }, Case { PresetMenu::audioSettings, "Pink Lift" }, Case { PresetMenu::saveState, "Pink Lift" }, Case { PresetMenu::resetToDefaults, "Untitled" }, Case { PresetMenu::loadState, std::nullopt } })
    {
        SCOPED_TRACE ("item " + std::to_string (item));
        EXPECT_FALSE (nextRun.choose (item, processor));
        EXPECT_EQ (tickedEntry (nextRun), ticked);
        EXPECT_EQ (tickedEntry (PresetMenu::Chooser (settings)), ticked);
    }

    // A name the bank no longer holds ticks nothing.
    settings.setValue (PresetMenu::Chooser::chosenKey, "Retired Preset");
    EXPECT_EQ (tickedEntry (PresetMenu::Chooser (settings)), std::nullopt);
}
} // namespace
