// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** A set of files that appear together or not at all.

    Each file is written to a hidden file beside its destination. commit() renames every one of
    them into place, restoring what the destinations held before should any rename fail; until
    then, and whatever happens, the destinations are untouched. Whatever was not committed is
    removed when the set is destroyed.
*/
class StagedOutputs
{
public:
    StagedOutputs() = default;
    ~StagedOutputs();

    /** The hidden file to write in place of destination. */
    juce::File stage (const juce::File& destination);

    /** Moves every staged file to its destination; all of them, or none. */
    juce::Result commit();

    /** Removes every staged file. */
    void discard();

private:
    struct Entry
    {
        juce::File destination;
        juce::File staged;
    };

    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (StagedOutputs)
};

/** Ctrl-C and termination stop a render between blocks instead of killing it, so that nothing it
    staged is left behind; a file size limit makes writes fail instead of killing the process. */
namespace Interruption
{
void install();
bool requested();
int signalNumber(); // 0 while none came
} // namespace Interruption
