// SPDX-License-Identifier: GPL-3.0-or-later
// The standalone program: JUCE's window around the plug-in, as JUCE's own standalone application
// makes it, with the factory presets in its Options menu and two additions a desktop needs. The
// window carries the application's icon, so that a task bar joins it to the menu entry (which names
// the window's class, the application's name).
// On Linux the program starts through its own main(), which says in one line why no window can
// open (no X library, no display) where JUCE would crash, and which treats a termination request
// as the quit it is, so that the settings are saved as on closing the window.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "LiftoraAppIcon.h"
#include "PresetMenu.h"

#if JUCE_LINUX || JUCE_BSD
    #include <csignal>
    #include <cstdio>
    #include <cstdlib>
    #include <dlfcn.h>
    #include <string>
    #include <unistd.h>
#endif

namespace
{
// Drawn from the same picture as the menu entry's icon, at a size task bars and switchers show.
juce::Image applicationIcon()
{
    constexpr int size = 128;
    juce::Image icon (juce::Image::ARGB, size, size, true);
    if (auto drawable = juce::Drawable::createFromImageData (LiftoraAppIcon::audio_liftora_liftora_svg,
                                                             static_cast<size_t> (LiftoraAppIcon::audio_liftora_liftora_svgSize)))
    {
        juce::Graphics g (icon);
        drawable->drawWithin (g, icon.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    return icon;
}

/** JUCE's standalone window, whose Options menu also offers the factory presets. */
class LiftoraStandaloneWindow final : public juce::StandaloneFilterWindow
{
public:
    LiftoraStandaloneWindow (const juce::String& title, juce::Colour background, juce::PropertySet& settings)
        : StandaloneFilterWindow (title, background, &settings, false),
          presets (settings)
    {
    }

private:
    // JUCE's window opens its menu here; this one holds the same items and the presets.
    void buttonClicked (juce::Button*) override
    {
        const auto chooseInWindow = [window = SafePointer<LiftoraStandaloneWindow> (this)] (int item)
        {
            if (window != nullptr)
                window->choose (item);
        };
        presets.menu().showMenuAsync (juce::PopupMenu::Options(), chooseInWindow);
    }

    void choose (int item)
    {
        auto* processor = dynamic_cast<LiftoraAudioProcessor*> (getAudioProcessor());

        if (processor == nullptr || ! presets.choose (item, *processor))
            handleMenuResult (item);
    }

    PresetMenu::Chooser presets;
};

class LiftoraStandaloneApp final : public juce::JUCEApplication
{
public:
    LiftoraStandaloneApp()
    {
        // Where JUCE's own standalone application keeps its settings, so that they carry over.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
#endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        mainWindow = std::make_unique<LiftoraStandaloneWindow> (getApplicationName(), background, *appProperties.getUserSettings());
        mainWindow->setVisible (true);

        const auto icon = applicationIcon();
        mainWindow->setIcon (icon);
        if (auto* peer = mainWindow->getPeer())
            peer->setIcon (icon);
    }

    void shutdown() override
    {
        // Every way out ends here, an interrupt too, which JUCE's window never hears of.
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // An open dialog (the audio settings) closes first; quitting is then asked again.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            juce::Timer::callAfterDelay (100, []
                {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit(); });
        else
            quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<LiftoraStandaloneWindow> mainWindow;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LiftoraStandaloneApp();
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
// JUCE opens the X library and the display itself and, without either, crashes on its first
// window: check both first and give the reason, as any X program does.
std::string whyNoWindowCanOpen()
{
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return "cannot open a window: the X11 client library libX11.so.6 is not installed (Debian: libx11-6)";

    using OpenDisplay = void* (*) (const char*);
    using CloseDisplay = int (*) (void*);
    const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
    if (openDisplay == nullptr || closeDisplay == nullptr)
        return "cannot open a window: libX11.so.6 has no XOpenDisplay";

    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == '\0')
        return "cannot open a window: no X display (DISPLAY is not set)";
    void* display = openDisplay (nullptr);
    if (display == nullptr)
        return std::string ("cannot open a window on display ") + name + ": no X server answers there, or it refuses this user";
    closeDisplay (display);
    return {};
}

// JUCE quits in order on an interrupt (Ctrl-C); a termination request (a session ending, kill)
// deserves the same rather than losing the settings. kill() is safe in a signal handler.
void quitOnTermination (int)
{
    kill (getpid(), SIGINT);
}
} // namespace

int main (int argc, char* argv[])
{
    if (const auto reason = whyNoWindowCanOpen(); ! reason.empty())
    {
        std::fprintf (stderr, "liftora: %s\n", reason.c_str());
        return 1;
    }
    std::signal (SIGTERM, quitOnTermination);

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
#endif
