// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The few file calls the renderer makes below JUCE that std::filesystem has no word for: files by
// their descriptors (read and write at an offset, fsync), creating a file that must be new, and
// whether a folder may be written to; by their POSIX names and meanings, for paths in UTF-8. On
// POSIX systems they are the system's own calls; on Windows they take the wide-character route, so
// that any file name works.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
  #include <fcntl.h>
  #include <io.h>
  #include <sys/stat.h>
  #ifndef W_OK
    #define W_OK 2
  #endif
  // Opening a file never waits on Windows: no pipe or device is opened by a path there.
  #ifndef O_NONBLOCK
    #define O_NONBLOCK 0
  #endif
  // No file is a link to the renderer there.
  #ifndef S_ISLNK
    #define S_ISLNK(mode) false
  #endif
#else
  #include <fcntl.h>
  #include <sys/stat.h>
  #include <unistd.h>
#endif

namespace sys
{
#if defined(_WIN32)
struct Status
{
    unsigned st_mode = 0;
    std::int64_t st_size = 0;
};
#else
using Status = struct ::stat;
#endif

int open (const char* path, int flags);
/** A new file, for reading and writing, that did not exist before (O_EXCL), readable by its owner
    only until takeModeOf() gives it its mode. */
int createNew (const char* path);
/** Gives a file the permissions (and owner and group, where the process may set them) of the
    regular file at destination that it is to replace, or the usual mode of a new file under the
    umask when there is none. */
void takeModeOf (int descriptor, const char* destination);
int close (int descriptor);

/** An open descriptor, closed when it goes. */
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor (int opened) noexcept : value (opened) {}
    ~Descriptor() { close(); }
    Descriptor (Descriptor&& other) noexcept : value (other.release()) {}
    Descriptor& operator= (Descriptor&& other) noexcept
    {
        if (this != &other)
        {
            close();
            value = other.release();
        }
        return *this;
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int get() const noexcept { return value; }
    bool isOpen() const noexcept { return value >= 0; }

    /** Closes it now: 0, or -1 with errno set. */
    int close() noexcept
    {
        const auto closed = value >= 0 ? sys::close (value) : 0;
        value = -1;
        return closed;
    }

private:
    int release() noexcept
    {
        const auto released = value;
        value = -1;
        return released;
    }

    int value = -1;
};
/** Reads up to count bytes at offset, whatever the descriptor's own position; -1 on failure. */
std::int64_t readAt (int descriptor, void* buffer, std::int64_t count, std::int64_t offset);
/** Writes every byte at offset; false, with errno set, when the system takes fewer. */
bool writeAt (int descriptor, const void* buffer, std::int64_t count, std::int64_t offset);
/** The size of an open file; -1 on failure. */
std::int64_t sizeOf (int descriptor);
/** What an open descriptor is (a regular file, a folder, a device, a pipe). */
int status (int descriptor, Status* status);
/** Writes the file's data through to the disk (fsync). */
int syncDescriptor (int descriptor);
int access (const char* path, int mode);
/** The process's working folder is gone (removed while the process was in it). */
bool currentFolderRemoved();

/** The path with every link resolved, or nothing when it cannot be resolved. */
std::optional<std::string> realPath (const char* path);

/** A standard stream (0, 1, 2) that was closed is held by a file that refuses every write (or
    reads nothing), so that no file opened later takes its number. Bit N is set when stream N was
    closed. */
int holdClosedStandardStreams();

/** A folder held by its descriptor: files are created, checked, renamed and removed in it by their
    names, in the folder that was opened wherever it has moved since, never in another that took its
    path. (Windows keeps no such descriptor: there the folder is its path, which cannot be moved away
    while a file in it is open.) Every call gives 0 or a descriptor, or -1 with errno set. */
class Folder
{
public:
    /** The folder at path, links followed; nothing, with errno set, when it cannot be opened. */
    static std::shared_ptr<Folder> open (const std::string& path);
    /** A folder in this one, by its name, not through a link. */
    std::shared_ptr<Folder> openChild (const std::string& name) const;

    const std::string& path() const noexcept { return folderPath; }
    /** What the entry name is, links followed when follow is set. */
    int statusOf (const std::string& name, Status* status, bool follow = true) const;
    /** 0 when this process may create and remove files in it. */
    int writable() const;
    /** True while its path still leads to this folder, not to another or to nothing. */
    bool stillAtItsPath() const;
    /** Something that tells two folders apart, for taking them in one order. */
    std::string identity() const;

    /** A new file, as sys::createNew() makes one. */
    int createNew (const std::string& name) const;
    /** A regular file of this folder opened again for writing, not through a link. */
    int reopen (const std::string& name) const;
    int remove (const std::string& name) const;
    int makeFolder (const std::string& name) const;
    int removeFolder (const std::string& name) const;
    /** Renames from to to, replacing what to names. */
    int rename (const std::string& from, const std::string& to) const;
    /** Renames from to to only while to names nothing: EEXIST otherwise, however late it came. */
    int renameNoReplace (const std::string& from, const std::string& to) const;
    /** A second name for a file: to, for the entry from itself (a link is not followed). */
    int link (const std::string& from, const std::string& to) const;
    /** takeModeOf() for the regular file name in this folder. */
    void takeModeOf (int descriptor, const std::string& name) const;

private:
    Folder (std::string path, int descriptor)
        : folderPath (std::move (path)),
          handle (descriptor)
    {
    }
    std::string child (const std::string& name) const;

    std::string folderPath;
    Descriptor handle; // none on Windows
};

/** A folder held by one process at a time: an advisory lock on the folder itself, not on a file
    in it, so that nothing is left behind; the system lets go of it when the process ends, however
    it ends. */
class FolderLock
{
public:
    explicit FolderLock (const char* folder);
    explicit FolderLock (const Folder& folder);
    ~FolderLock();
    FolderLock (const FolderLock&) = delete;
    FolderLock& operator= (const FolderLock&) = delete;

    /** True once the folder is held by this lock, or when the system offers no lock for it (then
        nothing can be serialised); false while another process holds it. */
    bool tryLock();

private:
#if defined(_WIN32)
    void* handle = nullptr;
#else
    Descriptor descriptor;
#endif
    bool held = false;
};

/** The program's arguments after its name, in UTF-8 (Windows hands main() its own code page). */
std::vector<std::string> arguments (int argc, char* argv[]);
} // namespace sys
