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

/** Deletes one of JUCE's plug-in instances through `deletion` with the thread paused:
    JUCE's client deletes the processor on the host's thread before it lets go of its message
    thread, where the parameter tree's timer may be running on the processor being deleted. The
    thread is resumed when `instancesRemain` (the last instance's release ends it, and with it
    JUCE, which must not meet a running thread either). */
template <typename Deletion>
void deleteInstance (bool instancesRemain, Deletion&& deletion)
{
    const auto wasRunning = pause();
    deletion();

    if (instancesRemain && wasRunning)
        resume();
}
} // namespace JuceMessageThread
