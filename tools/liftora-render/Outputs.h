// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemCalls.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** One file being staged: a new hidden file beside its destination, written through its own
    handle. Write failures are kept, with the system's reason, for the caller to report. */
class StagedFile final : public juce::OutputStream
{
public:
    StagedFile (const juce::File& destination, const juce::File& staged, sys::Descriptor descriptor);

    const juce::File& destination() const noexcept { return destinationFile; }
    /** Still open for writing and reading back until finish(). */
    int descriptor() const noexcept { return handle.get(); }

    /** "cannot write DESTINATION: REASON" when a write failed; ok otherwise. */
    juce::Result status() const;

    /** Syncs the data to the disk and closes the file; once is enough. */
    juce::Result finish();

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    friend class StagedOutputs;

    juce::File destinationFile, stagedFile;
    sys::Descriptor handle;
    juce::int64 position = 0;
    int error = 0; // errno of the first failure
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

/** A set of files that appear together or not at all.

    Each file is written to a hidden file beside its destination. commit() syncs them and renames
    every one of them into place, restoring what the destinations held before should any rename
    fail; until then, and whatever happens, the destinations are untouched. Whatever was not
    committed is removed when the set is destroyed.
*/
class StagedOutputs
{
public:
    StagedOutputs() = default;
    ~StagedOutputs();

    /** A new hidden file beside destination, open for writing; the set keeps it. */
    juce::Result create (const juce::File& destination, StagedFile*& file);

    /** Moves every staged file to its destination; all of them, or none. */
    juce::Result commit();

    /** Removes every staged file. */
    void discard();

private:
    std::vector<std::unique_ptr<StagedFile>> entries;

    JUCE_DECLARE_NON_COPYABLE (StagedOutputs)
};

