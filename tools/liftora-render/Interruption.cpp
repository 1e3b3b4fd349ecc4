// SPDX-License-Identifier: GPL-3.0-or-later
#include "Interruption.h"

#include <csignal>
#include <initializer_list>

#if ! defined(_WIN32)
  #include <pthread.h>
#endif

namespace
{
volatile std::sig_atomic_t receivedSignal = 0;

extern "C" void onSignal (int signal)
{
    receivedSignal = signal;
}
} // namespace

namespace Interruption
{
void install()
{
#if defined(_WIN32)
    for (const auto signal : { SIGINT, SIGTERM })
        std::signal (signal, onSignal);
#else
    // Without SA_RESTART, a signal also ends a read that waits on a pipe or a terminal.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
        sigaction (signal, &action, nullptr);
    std::signal (SIGXFSZ, SIG_IGN);
    // A closed pipe is a failed write like any other (EPIPE), so that the exit status can say a
    // take was written though its summary could not be printed.
    std::signal (SIGPIPE, SIG_IGN);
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

juce::Result interrupted()
{
    return juce::Result::fail ("interrupted");
}

#if defined(_WIN32)
// Windows runs a Ctrl-C handler on a thread of its own, which only sets the flag: nothing to hold.
Held::Held() {}
Held::~Held() {}
#else
Held::Held()
{
    sigset_t held;
    sigemptyset (&held);
    sigaddset (&held, SIGINT);
    sigaddset (&held, SIGTERM);
    sigaddset (&held, SIGHUP);
    pthread_sigmask (SIG_BLOCK, &held, &previous);
}

Held::~Held()
{
    pthread_sigmask (SIG_SETMASK, &previous, nullptr);
}
#endif
} // namespace Interruption
