// SPDX-License-Identifier: GPL-3.0-or-later
#include "Outputs.h"

#include "FileNames.h"
#include "Interruption.h"
#include "SystemCalls.h"
#include "Text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{
// The longest file name most file systems take, in bytes.
constexpr size_t longestFileName = 255;

// ".NAME.liftora-TAG.KIND", with NAME shortened as far as needed: any destination's name can be staged.
juce::File hiddenBeside (const juce::File& destination, const char* kind)
{
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).paddedLeft ('0', 16);
    const auto suffix = ".liftora-" + tag + "." + kind;
    auto name = destination.getFileName();
    while (name.isNotEmpty() && FileNames::toBytes ("." + name + suffix).size() > longestFileName)
        name = name.dropLastCharacters (1);
    return destination.getSiblingFile ("." + name + suffix);
}

// Runs that commit into one folder take turns for the whole commit, so that a folder never holds
// half of one run's files beside half of another's. The folders are taken in one order (by their
// resolved paths) by every run, so that two runs never wait on each other.
class FolderTurns
{
public:
    juce::Result take (const std::vector<std::unique_ptr<StagedFile>>& entries)
    {
        std::map<std::string, juce::File> folders;
        for (const auto& entry : entries)
        {
            const auto folder = entry->destination().getParentDirectory();
            const auto native = FileNames::native (folder);
            folders.emplace (sys::realPath (native.c_str()).value_or (native), folder);
        }

        const auto started = std::chrono::steady_clock::now();
        bool announced = false;
        for (const auto& [resolved, folder] : folders)
        {
            locks.push_back (std::make_unique<sys::FolderLock> (resolved.c_str()));
            while (! locks.back()->tryLock())
            {
                if (Interruption::requested())
                    return Interruption::interrupted();
                if (! announced && std::chrono::steady_clock::now() - started > std::chrono::seconds (1))
                {
                    announced = true;
                    if (isatty (STDERR_FILENO))
                        std::cerr << "\r" << std::string (48, ' ') << "\rliftora-render: waiting for another liftora-render writing into "
                                  << FileNames::toBytes (onOneLine (FileNames::shown (folder))) << std::endl;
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

StagedFile::StagedFile (const juce::File& destination, const juce::File& staged, sys::Descriptor descriptor)
    : destinationFile (destination),
      stagedFile (staged),
      handle (std::move (descriptor))
{
}

juce::Result StagedFile::status() const
{
    if (error == 0)
        return juce::Result::ok();
    return juce::Result::fail ("cannot write " + FileNames::shown (destinationFile) + ": " + systemError (error));
}

bool StagedFile::setPosition (juce::int64 newPosition)
{
    position = newPosition;
    return true;
}

bool StagedFile::write (const void* data, size_t numBytes)
{
    if (error != 0 || finished)
        return false;
    if (! sys::writeAt (handle.get(), data, static_cast<std::int64_t> (numBytes), position))
    {
        error = errno != 0 ? errno : EIO;
        return false;
    }
    position += static_cast<juce::int64> (numBytes);
    return true;
}

juce::Result StagedFile::finish()
{
    if (finished)
        return status();
    if (auto written = status(); written.failed())
        return written;
    // A take replaced keeps who may read it, as cp and a shell's redirection keep it.
    sys::takeModeOf (handle.get(), FileNames::native (destinationFile).c_str());
    // The data reaches the disk before the name does: a crash after the rename never leaves an empty file.
    if (sys::syncDescriptor (handle.get()) != 0)
        error = errno;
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
    file = nullptr;
    for (;;)
    {
        const auto staged = hiddenBeside (destination, "part");
        sys::Descriptor descriptor (sys::createNew (FileNames::native (staged).c_str()));
        if (! descriptor.isOpen() && errno == EEXIST)
            continue; // another run's tag, however unlikely
        if (! descriptor.isOpen())
            return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": " + systemError (errno));
        entries.push_back (std::make_unique<StagedFile> (destination, staged, std::move (descriptor)));
        file = entries.back().get();
        return juce::Result::ok();
    }
}

void StagedOutputs::discard()
{
    for (const auto& entry : entries)
    {
        entry->handle.close();
        std::error_code ignored;
        std::filesystem::remove (FileNames::path (entry->stagedFile), ignored);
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

    // What a destination held before stays reachable under a hidden name until every file is in place.
    struct Done
    {
        const StagedFile* entry;
        juce::File backup; // none: the destination did not exist
    };
    std::vector<Done> done;

    const auto rollBack = [&done]
    {
        for (auto it = done.rbegin(); it != done.rend(); ++it)
        {
            const auto destination = FileNames::path (it->entry->destinationFile);
            std::error_code ignored;
            if (it->backup != juce::File())
                std::filesystem::rename (FileNames::path (it->backup), destination, ignored);
            else
                std::filesystem::remove (destination, ignored);
        }
    };

    for (const auto& entry : entries)
    {
        const auto destination = FileNames::path (entry->destinationFile);
        juce::File backup;
        if (FileNames::kindOf (entry->destinationFile) != FileNames::Kind::missing)
        {
            // A second name for the old file where the file system allows it, else the old file moved aside.
            backup = hiddenBeside (entry->destinationFile, "old");
            const auto backupPath = FileNames::path (backup);
            std::error_code error;
            std::filesystem::create_hard_link (destination, backupPath, error);
            if (error)
                std::filesystem::rename (destination, backupPath, error);
            if (error)
            {
                const auto message = "cannot replace " + FileNames::shown (entry->destinationFile) + ": " + systemError (error);
                rollBack();
                discard();
                return juce::Result::fail (message);
            }
        }

        std::error_code error;
        std::filesystem::rename (FileNames::path (entry->stagedFile), destination, error);
        if (error)
        {
            const auto message = "cannot write " + FileNames::shown (entry->destinationFile) + ": " + systemError (error);
            done.push_back ({ entry.get(), backup });
            rollBack();
            discard();
            return juce::Result::fail (message);
        }
        done.push_back ({ entry.get(), backup });
    }

    for (const auto& item : done)
        if (item.backup != juce::File())
        {
            std::error_code ignored;
            std::filesystem::remove (FileNames::path (item.backup), ignored);
        }
    entries.clear();
    return juce::Result::ok();
}
