// SPDX-License-Identifier: GPL-3.0-or-later
#include "Outputs.h"

#include "FileNames.h"
#include "Interruption.h"
#include "SystemCalls.h"
#include "Text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{
// The longest file name most file systems take, in bytes.
constexpr size_t longestFileName = 255;

// ".NAME.liftora-TAG.KIND", with NAME shortened as far as needed: any destination's name can be staged.
std::string hiddenBeside (const std::string& name, const char* kind)
{
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16);
    const auto suffix = ".liftora-" + tag.toStdString() + "." + kind;
    auto kept = FileNames::fromBytes (name);
    while (kept.isNotEmpty() && FileNames::toBytes ("." + kept).size() + suffix.size() > longestFileName)
        kept = kept.dropLastCharacters (1);
    return FileNames::toBytes ("." + kept) + suffix;
}

juce::Result cannotWrite (const juce::File& file, const juce::String& why)
{
    return juce::Result::fail ("cannot write " + FileNames::shown (file) + ": " + why);
}

// Runs that commit into one folder take turns for the whole commit, so that a folder never holds
// half of one run's files beside half of another's. The folders are taken in one order by every
// run, so that two runs never wait on each other.
class FolderTurns
{
public:
    juce::Result take (const std::vector<std::unique_ptr<StagedFile>>& entries)
    {
        std::map<std::string, const StagedFile*> folders;
        for (const auto& entry : entries)
            folders.emplace (entry->folder().identity(), entry.get());

        const auto started = std::chrono::steady_clock::now();
        bool announced = false;
        for (const auto& [identity, entry] : folders)
        {
            locks.push_back (std::make_unique<sys::FolderLock> (entry->folder()));
            while (! locks.back()->tryLock())
            {
                if (Interruption::requested())
                    return Interruption::interrupted();
                if (! announced && std::chrono::steady_clock::now() - started > std::chrono::seconds (1))
                {
                    announced = true;
                    if (isatty (STDERR_FILENO))
                        std::cerr << "\r" << std::string (48, ' ') << "\rliftora-render: waiting for another liftora-render writing into "
                                  << FileNames::toBytes (onOneLine (FileNames::shown (entry->destination().getParentDirectory()))) << std::endl;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
        }
        return juce::Result::ok();
    }

private:
    std::vector<std::unique_ptr<sys::FolderLock>> locks;
};
} // namespace

juce::Result Destination::open (const juce::File& file, Destination& destination)
{
    destination = { file, nullptr, {} };
    const auto path = FileNames::native (file);
    sys::Status status {};

    // "take.wav/" names a folder: the system refuses to create a file by it, and so does this.
    if (! path.empty() && FileNames::isSeparator (path.back()))
    {
        if (sys::Folder::open (path) != nullptr)
            return cannotWrite (file, "it is a directory");
        return cannotWrite (file, systemError (errno == ENOENT ? EISDIR : errno));
    }

    const auto [folderPath, name] = FileNames::folderAndName (path);
    destination.folder = sys::Folder::open (folderPath);
    if (destination.folder == nullptr)
        return cannotWrite (file, systemError (errno));
    destination.name = name;
    if (destination.folder->statusOf (name, &status) != 0 && errno != ENOENT)
        return cannotWrite (file, systemError (errno)); // a name too long, a link loop
    return juce::Result::ok();
}

StagedFile::StagedFile (Destination destination, std::string staged, sys::Descriptor descriptor)
    : target (std::move (destination)),
      stagedName (std::move (staged)),
      handle (std::move (descriptor))
{
}

juce::Result StagedFile::status() const
{
    if (error == 0)
        return juce::Result::ok();
    return cannotWrite (target.file, systemError (error));
}

bool StagedFile::setPosition (juce::int64 newPosition)
{
    position = newPosition;
    return true;
}

bool StagedFile::write (const void* data, size_t numBytes)
{
    if (error != 0 || finished || ! handle.isOpen())
        return false;
    if (! sys::writeAt (handle.get(), data, static_cast<std::int64_t> (numBytes), position))
    {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    position += static_cast<juce::int64> (numBytes);
    return true;
}

juce::Result StagedFile::release()
{
    if (handle.isOpen() && handle.close() != 0 && error == 0)
        error = errno;
    return status();
}

juce::Result StagedFile::finish()
{
    if (finished)
        return status();
    if (auto written = status(); written.failed())
        return written;
    if (! handle.isOpen())
    {
        handle = sys::Descriptor (target.folder->reopen (stagedName));
        if (! handle.isOpen())
            error = errno;
    }
    if (error == 0)
    {
    // A take replaced keeps who may read it, as cp and a shell's redirection keep it.
        target.folder->takeModeOf (handle.get(), target.name);
    // The data reaches the disk before the name does: a crash after the rename never leaves an empty file.
    if (sys::syncDescriptor (handle.get()) != 0)
        error = errno;
    }
    if (handle.close() != 0 && error == 0)
        error = errno;
    finished = true;
    return status();
}

StagedOutputs::~StagedOutputs()
{
    discard();
}

juce::Result StagedOutputs::create (const juce::File& destination, StagedFile*& file)
{
    Destination opened;
    if (auto checked = Destination::open (destination, opened); checked.failed())
        return checked;
    return create (opened, file);
}

juce::Result StagedOutputs::create (const Destination& destination, StagedFile*& file)
{
    file = nullptr;
    if (destination.folder == nullptr)
        return create (destination.file, file);
    for (;;)
    {
        auto staged = hiddenBeside (destination.name, "part");
        sys::Descriptor descriptor (destination.folder->createNew (staged));
        if (! descriptor.isOpen() && errno == EEXIST)
            continue; // another run's tag, however unlikely
        if (! descriptor.isOpen())
            return cannotWrite (destination.file, systemError (errno));
        entries.push_back (std::make_unique<StagedFile> (destination, std::move (staged), std::move (descriptor)));
        file = entries.back().get();
        return juce::Result::ok();
    }
}

juce::Result StagedOutputs::release()
{
    for (const auto& entry : entries)
        if (auto released = entry->release(); released.failed())
            return released;
    return juce::Result::ok();
}

void StagedOutputs::discard()
{
    // Through the folder each was made in, wherever it is now.
    for (const auto& entry : entries)
    {
        entry->handle.close();
        entry->folder().remove (entry->stagedName);
    }
    entries.clear();
}

juce::Result StagedOutputs::commit()
{
    FolderTurns turns;
    if (auto taken = turns.take (entries); taken.failed())
    {
        discard();
        return taken;
    }

    // Syncing takes time: a signal still stops it, file by file.
    for (const auto& entry : entries)
    {
        if (Interruption::requested())
        {
            discard();
            return Interruption::interrupted();
        }
        if (auto synced = entry->finish(); synced.failed())
        {
            discard();
            return synced;
        }
    }

    const Interruption::Held held;
    if (Interruption::requested())
    {
        discard();
        return Interruption::interrupted();
    }

    // A folder moved or removed meanwhile gets nothing: its path now leads elsewhere or nowhere.
    for (const auto& entry : entries)
        if (! entry->folder().stillAtItsPath())
        {
            const auto message = cannotWrite (entry->destination(), "its folder was moved or removed during the render");
            discard();
            return message;
        }

    // What a destination held before stays reachable under a hidden name until every file is in place.
    struct Done
    {
        const StagedFile* entry;
        std::string backup; // none: the destination did not exist
    };
    std::vector<Done> done;

    const auto rollBack = [&done]
    {
        for (auto it = done.rbegin(); it != done.rend(); ++it)
        {
            const auto& folder = it->entry->folder();
            if (! it->backup.empty())
                folder.rename (it->backup, it->entry->target.name);
            else
                folder.remove (it->entry->target.name);
        }
    };
    const auto fail = [&] (const juce::Result& message)
    {
        rollBack();
        discard();
        return message;
    };

    for (const auto& entry : entries)
    {
        const auto& folder = entry->folder();
        const auto& name = entry->target.name;
        const auto& file = entry->destination();

        // What the destination is now, not when it was planned: only a regular file, or a link to
        // one, is replaced. A destination that appears between this look and the move is never
        // replaced (the move refuses to replace anything); one that is swapped for another kind in
        // that instant is the window the manual states.
        bool placed = false;
        for (int attempt = 0; attempt < 3 && ! placed; ++attempt)
        {
            sys::Status status {};
            if (folder.statusOf (name, &status, false) != 0)
            {
                if (errno != ENOENT)
                    return fail (cannotWrite (file, systemError (errno)));
                if (folder.renameNoReplace (entry->stagedName, name) == 0)
                {
                    done.push_back ({ entry.get(), {} });
                    placed = true;
            }
                else if (errno != EEXIST)
                    return fail (cannotWrite (file, systemError (errno)));
                continue; // something came: look again
        }

            if (S_ISLNK (status.st_mode))
        {
                sys::Status target {};
                if (folder.statusOf (name, &target) == 0 && ! S_ISREG (target.st_mode))
                    return fail (cannotWrite (file, notRegularFile));
            }
            else if (! S_ISREG (status.st_mode))
                return fail (cannotWrite (file, S_ISDIR (status.st_mode) ? juce::String ("it is a directory") : juce::String (notRegularFile)));

            // A second name for the old file where the file system allows it, else the old file moved aside.
            const auto backup = hiddenBeside (name, "old");
            bool linked = folder.link (name, backup) == 0;
            if (! linked && errno == ENOENT)
                continue; // it went meanwhile
            if (! linked && folder.rename (name, backup) != 0)
            {
                if (errno == ENOENT)
                    continue;
                return fail (juce::Result::fail ("cannot replace " + FileNames::shown (file) + ": " + systemError (errno)));
            }
            // What was kept is what is replaced: checked again, as it is now.
            sys::Status kept {};
            if (folder.statusOf (backup, &kept, false) != 0 || ! (S_ISREG (kept.st_mode) || S_ISLNK (kept.st_mode)))
            {
                if (linked)
                    folder.remove (backup);
                else
                    folder.rename (backup, name);
                return fail (cannotWrite (file, notRegularFile));
            }
            const auto moved = linked ? folder.rename (entry->stagedName, name) : folder.renameNoReplace (entry->stagedName, name);
            const auto reason = errno;
            done.push_back ({ entry.get(), backup });
            if (moved != 0)
                return fail (cannotWrite (file, systemError (reason)));
            placed = true;
        }
        if (! placed)
            return fail (cannotWrite (file, "it keeps changing while it is replaced"));
    }

    for (const auto& item : done)
        if (! item.backup.empty())
            item.entry->folder().remove (item.backup);
    entries.clear();
    return juce::Result::ok();
}
