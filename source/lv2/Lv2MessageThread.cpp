// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2MessageThread.h"

// JUCE's client holds its message thread as a shared resource, which only its own type finds, and
// no public interface of JUCE's pauses it. So the type's internal header is read here, and here
// only (it needs the X11 declarations, which are kept out of every other unit).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_MAJOR_VERSION >= 8
#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>
using MessageThread = juce::detail::MessageThread;
#else
#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
using MessageThread = juce::MessageThread;
#endif

namespace JuceMessageThread
{
bool pause()
{
    const juce::SharedResourcePointer<MessageThread> thread;

    if (! thread->isRunning())
        return false;

    thread->stop();
    return true;
}

void resume()
{
    juce::SharedResourcePointer<MessageThread>()->start();
}
} // namespace JuceMessageThread
