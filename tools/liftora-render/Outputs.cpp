// SPDX-License-Identifier: GPL-3.0-or-later
#include "Outputs.h"

#include "SystemCalls.h"

#include <cerrno>
#include <csignal>
#include <cstring>

namespace
{
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void onSignal (int signal)
{
    receivedSignal = signal;
}

juce::String systemError (int error)
{
    return juce::String (std::strerror (error)).toLowerCase();
}

juce::File hiddenBeside (const juce::File& destination, const char* kind)
{
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16);
    return destination.getSiblingFile ("." + destination.getFileName() + ".liftora-" + tag + "." + kind);
}

// The data reaches the disk before the name does: a crash after the rename never leaves an empty file.
bool syncFile (const juce::File& file)
{
    return sys::syncFile (file.getFullPathName().toRawUTF8()) == 0;
}

// Signals wait while files are renamed into place, so an interrupt cannot split a commit.
#if defined(_WIN32)
// Windows runs a Ctrl-C handler on a thread of its own, which only sets the flag: nothing to hold.
struct SignalsHeld
{
    SignalsHeld() {}
};
#else
struct SignalsHeld
{
    SignalsHeld()
    {
        sigset_t held;
        sigemptyset (&held);
        sigaddset (&held, SIGINT);
        sigaddset (&held, SIGTERM);
        sigaddset (&held, SIGHUP);
        pthread_sigmask (SIG_BLOCK, &held, &previous);
    }

    ~SignalsHeld() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

    sigset_t previous {};
};
#endif
} // namespace

StagedOutputs::~StagedOutputs()
{
    discard();
}

juce::File StagedOutputs::stage (const juce::File& destination)
{
    entries.push_back ({ destination, hiddenBeside (destination, "part") });
    return entries.back().staged;
}

void StagedOutputs::discard()
{
    for (const auto& entry : entries)
        sys::unlink (entry.staged.getFullPathName().toRawUTF8());
    entries.clear();
}

juce::Result StagedOutputs::commit()
{
    const SignalsHeld held;

    for (const auto& entry : entries)
        if (! syncFile (entry.staged))
        {
            const auto error = errno;
            const auto message = "cannot write " + entry.destination.getFullPathName() + ": " + systemError (error);
            discard();
            return juce::Result::fail (message);
        }

    // What a destination held before stays reachable under a hidden name until every file is in place.
    struct Done
    {
        const Entry* entry;
        juce::File backup; // none: the destination did not exist
    };
    std::vector<Done> done;

    const auto rollBack = [&done]
    {
        for (auto it = done.rbegin(); it != done.rend(); ++it)
        {
            const auto destination = it->entry->destination.getFullPathName();
            if (it->backup != juce::File())
                sys::rename (it->backup.getFullPathName().toRawUTF8(), destination.toRawUTF8());
            else
                sys::unlink (destination.toRawUTF8());
        }
    };

    for (const auto& entry : entries)
    {
        const auto destination = entry.destination.getFullPathName();
        juce::File backup;
        if (entry.destination.exists())
        {
            // A second name for the old file where the file system allows it, else the old file moved aside.
            backup = hiddenBeside (entry.destination, "old");
            const auto kept = sys::link (destination.toRawUTF8(), backup.getFullPathName().toRawUTF8()) == 0
                              || sys::rename (destination.toRawUTF8(), backup.getFullPathName().toRawUTF8()) == 0;
            if (! kept)
            {
                const auto message = "cannot replace " + destination + ": " + systemError (errno);
                rollBack();
                discard();
                return juce::Result::fail (message);
            }
        }

        if (sys::rename (entry.staged.getFullPathName().toRawUTF8(), destination.toRawUTF8()) != 0)
        {
            const auto message = "cannot write " + destination + ": " + systemError (errno);
            done.push_back ({ &entry, backup });
            rollBack();
            discard();
            return juce::Result::fail (message);
        }
        done.push_back ({ &entry, backup });
    }

    for (const auto& item : done)
        if (item.backup != juce::File())
            sys::unlink (item.backup.getFullPathName().toRawUTF8());
    entries.clear();
    return juce::Result::ok();
}

namespace Interruption
{
void install()
{
#if defined(_WIN32)
    for (const auto signal : { SIGINT, SIGTERM })
        std::signal (signal, onSignal);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);
    std::signal (SIGXFSZ, SIG_IGN);
#endif
}

bool requested()
{
    return receivedSignal != 0;
}

int signalNumber()
{
    return receivedSignal;
}
} // namespace Interruption
