// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The message thread that JUCE's LV2 client runs on the host's behalf, for as long as an instance
// exists. While a plug-in window is open the host drives the messages instead and the thread is
// not running.
namespace JuceMessageThread
{
/** Stops the thread when it is running: it finishes the message it is in and dispatches no
    other. True when it was running. */
bool pause();

/** Starts the thread again; only while some instance still holds it. */
void resume();
} // namespace JuceMessageThread
