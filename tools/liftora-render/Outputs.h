// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SystemCalls.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

/** Why a destination is refused that is there and not a regular file. */
inline constexpr const char* notRegularFile = "it is not a regular file (a device, a pipe or a socket), which would be replaced";

/** Where an output goes: its folder, held from the moment it was checked, and its name in it. */
struct Destination
{
    juce::File file; // as messages name it
    std::shared_ptr<sys::Folder> folder; // none: opened by the file's path when it is staged
    std::string name;

    /** The folder and name a file's path gives, opened now; the system's reason when it cannot be. */
    static juce::Result open (const juce::File& file, Destination& destination);
};

/** One file being staged: a new hidden file beside its destination, written through its own
    handle. Write failures are kept, with the system's reason, for the caller to report. */
class StagedFile final : public juce::OutputStream
{
public:
    StagedFile (Destination destination, std::string staged, sys::Descriptor descriptor);

    const juce::File& destination() const noexcept { return target.file; }
    const sys::Folder& folder() const noexcept { return *target.folder; }
    /** Open for writing and reading back until release() or finish(). */
    int descriptor() const noexcept { return handle.get(); }

    /** "cannot write DESTINATION: REASON" when a write failed; ok otherwise. */
    juce::Result status() const;

    /** Closes the file, still staged, so that a set of many holds few open; finish() opens it again. */
    juce::Result release();

    /** Gives it the mode of what it replaces, syncs its data to the disk and closes it; once is enough. */
    juce::Result finish();

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    friend class StagedOutputs;

    Destination target;
    std::string stagedName;
    sys::Descriptor handle;
    juce::int64 position = 0;
    int error = 0; // errno of the first failure
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (StagedFile)
};

/** A set of files that appear together or not at all.

    Each file is written to a hidden file beside its destination, in the folder held by its
    descriptor. commit() syncs them and renames every one of them into place, restoring what the
    destinations held before should any rename fail; until then, and whatever happens, the
    destinations are untouched. A destination that is no longer a regular file or missing when it
    is replaced, or whose folder was moved or removed, fails the commit. Whatever was not
    committed is removed when the set is destroyed, through the folder it was made in.
*/
class StagedOutputs
{
public:
    StagedOutputs() = default;
    ~StagedOutputs();

    /** A new hidden file beside destination, open for writing; the set keeps it. */
    juce::Result create (const Destination& destination, StagedFile*& file);
    juce::Result create (const juce::File& destination, StagedFile*& file);

    /** Closes every staged file, keeping it staged. */
    juce::Result release();

    /** Moves every staged file to its destination; all of them, or none. */
    juce::Result commit();

    /** Removes every staged file. */
    void discard();

private:
    std::vector<std::unique_ptr<StagedFile>> entries;

    JUCE_DECLARE_NON_COPYABLE (StagedOutputs)
};
