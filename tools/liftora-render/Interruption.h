// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <csignal>

/** Ctrl-C, termination and a hang-up stop the renderer between two steps of its work instead of
    killing it, so that nothing it staged is left behind; a file size limit makes writes fail
    instead of killing the process. Every stage up to the commit asks requested(); the commit
    holds the signals until every file is in place. */
namespace Interruption
{
void install();
bool requested();
int signalNumber(); // 0 while none came
/** The failure of a step a signal stopped. */
juce::Result interrupted();

/** While one lives, the signals wait: a commit cannot be split by one. */
class Held
{
public:
    Held();
    ~Held();
    Held (const Held&) = delete;
    Held& operator= (const Held&) = delete;

private:
#if ! defined(_WIN32)
    sigset_t previous {};
#endif
};
} // namespace Interruption
