// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemCalls.h"

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <initializer_list>

#if defined(_WIN32)
  #include <windows.h>
  #include <direct.h>
  #include <shellapi.h>
#else
  #include <cstdio>
  #include <sys/file.h>
#endif

namespace sys
{
#if ! defined(_WIN32)

// Gives file, folder and lock operations one meaning on two platforms. One half uses POSIX calls
// directly; the other reaches similar results through wide-character Windows calls and turns their
// errors into errno values. On POSIX a Folder keeps a descriptor and looks names up relative to
// it, while on Windows it joins names to a stored path. A file from createNew() gets its final
// mode from takeModeOf(), which reads the file about to be replaced and so must run before the
// rename. FolderLock takes nothing until tryLock() is called. writeAt(), shared by both halves,
// loops over the platform's own writeSomeAt().
std::vector<std::string> arguments (int argc, char* argv[])
{
    return std::vector<std::string> (argv + 1, argv + argc);
}

std::optional<std::string> realPath (const char* path)
{
    // This overload reports failure through error instead of throwing, so a missing path or a loop
    // of links ends as nullopt.
    std::error_code error;
    auto resolved = std::filesystem::canonical (path, error);
    if (error)
        return std::nullopt;
    return resolved.native();
}

// O_CLOEXEC is added to whatever flags the caller gives, so that a program started later does not
// inherit the descriptor.
int open (const char* path, int flags) { return ::open (path, flags | O_CLOEXEC); }
// With O_CREAT, O_EXCL refuses any entry already at path, even a dangling link, with EEXIST.
int createNew (const char* path) { return ::open (path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }

namespace
{
mode_t processUmask()
{
    // Read once, before any other thread could create a file meanwhile.
    static const mode_t mask = []
    {
        // The umask can only be read by setting another, so 022 stands for a moment until the next
        // line puts the old value back.
        const auto previous = ::umask (022);
        ::umask (previous);
        return previous;
    }();
    return mask;
}
} // namespace

// The owner is set before the mode because a change of owner may clear the set-user-ID and
// set-group-ID bits, which the last fchmod() puts back. With no regular file at destination the
// mode is worked out as for any new file: 0666 under a umask of 022 gives 0644.
void takeModeOf (int descriptor, const char* destination)
{
    struct ::stat old {};
    if (::stat (destination, &old) != 0 || ! S_ISREG (old.st_mode))
    {
        ::fchmod (descriptor, 0666 & ~processUmask());
        return;
    }
    // The owner where the process may give it (it takes root), else the group where it may.
    if (::fchown (descriptor, old.st_uid, old.st_gid) != 0 && ::fchown (descriptor, static_cast<uid_t> (-1), old.st_gid) != 0)
        errno = 0; // the owner and group of a new file, as cp gives them
    ::fchmod (descriptor, old.st_mode & 07777);
}

int holdClosedStandardStreams()
{
    // The streams are opened without O_CLOEXEC, so programs started later inherit them like
    // ordinary ones.
    int closed = 0;
    // Rising order matters: open() gives the lowest free number, so a closed stream 0 is filled
    // before 1 is looked at. The dup2() below covers a file that landed on another number.
    for (const auto stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
    {
        if (::fcntl (stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // Streams 0 and 2 closed give 1 | 4 = 5. The bit is set whether or not a file can then be
        // opened for the stream.
        closed |= 1 << stream;
        // /dev/full fails every write with "no space left on device"; a system without one gets /dev/null.
        auto held = ::open (stream == STDIN_FILENO ? "/dev/null" : "/dev/full", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (held < 0)
            held = ::open ("/dev/null", O_RDWR);
        if (held >= 0 && held != stream)
        {
            ::dup2 (held, stream);
            ::close (held);
        }
    }
    return closed;
}

// A folder that cannot be opened leaves the descriptor at -1, which tryLock() treats as a folder
// without a lock.
FolderLock::FolderLock (const char* folder)
    : descriptor (::open (folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

FolderLock::~FolderLock() = default; // closing the descriptor lets go of the lock

// LOCK_NB makes flock() return at once instead of waiting. The lock belongs to this open
// descriptor, so a second FolderLock on the same folder is refused even within one process.
bool FolderLock::tryLock()
{
    if (held || ! descriptor.isOpen())
        return true;
    if (::flock (descriptor.get(), LOCK_EX | LOCK_NB) == 0)
        return held = true;
    // Another holder, or a signal that cut the call short, gives false and the caller may try
    // again. Any other error counts as a system without locks: the answer is true but held stays
    // false, so a later call asks the system again.
    return errno != EWOULDBLOCK && errno != EINTR;
}
// Not repeated on EINTR: Linux has freed the number by then, and another thread's file may already
// have it.
int close (int descriptor) { return ::close (descriptor); }

// pread() leaves the descriptor's own position alone. Only an interrupted call is repeated; a
// short count, or 0 at the end of the file, goes back to the caller as it is.
std::int64_t readAt (int descriptor, void* buffer, std::int64_t count, std::int64_t offset)
{
    for (;;)
    {
        const auto got = ::pread (descriptor, buffer, static_cast<size_t> (count), static_cast<off_t> (offset));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

namespace
{
// Returns what one pwrite() took, which may be less than count; writeAt() goes on with the rest.
std::int64_t writeSomeAt (int descriptor, const char* bytes, std::int64_t count, std::int64_t offset)
{
    for (;;)
    {
        const auto written = ::pwrite (descriptor, bytes, static_cast<size_t> (count), static_cast<off_t> (offset));
        if (written >= 0 || errno != EINTR)
            return written;
    }
}
} // namespace

std::int64_t sizeOf (int descriptor)
{
    struct ::stat info {};
    return ::fstat (descriptor, &info) == 0 ? static_cast<std::int64_t> (info.st_size) : -1;
}

int status (int descriptor, Status* info) { return ::fstat (descriptor, info); }
int syncDescriptor (int descriptor) { return ::fsync (descriptor); }
int access (const char* path, int mode) { return ::access (path, mode); }

bool currentFolderRemoved()
{
    // The buffer need not hold the path. A longer one fails with ERANGE, which still means that
    // the folder exists; only ENOENT says that it is gone.
    char buffer[16];
    return ::getcwd (buffer, sizeof (buffer)) == nullptr && errno == ENOENT;
}

namespace
{
#if defined(O_PATH)
// Enough to name files in it: a folder that may be written but not listed is held too.
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
// Without O_PATH the folder is opened for reading, so it must be listable as well.
constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
} // namespace

std::shared_ptr<Folder> Folder::open (const std::string& path)
{
    const auto descriptor = ::open (path.c_str(), folderFlags);
    if (descriptor < 0)
        return nullptr;
    // The constructor is private, which std::make_shared could not reach, hence the plain new.
    return std::shared_ptr<Folder> (new Folder (path, descriptor));
}

// The lookup starts at the held descriptor, so it finds the child even after this folder has
// moved. The joined path is only recorded for the new object, and O_NOFOLLOW makes a link of that
// name fail.
std::shared_ptr<Folder> Folder::openChild (const std::string& name) const
{
    const auto descriptor = ::openat (handle.get(), name.c_str(), folderFlags | O_NOFOLLOW);
    if (descriptor < 0)
        return nullptr;
    return std::shared_ptr<Folder> (new Folder (child (name), descriptor));
}

// Adds a separator only where one is needed: "/tmp" and "a" give "/tmp/a", "/" and "a" give "/a",
// and an empty folder path gives "a".
std::string Folder::child (const std::string& name) const
{
    return folderPath.empty() || folderPath.back() == '/' ? folderPath + name : folderPath + "/" + name;
}

int Folder::statusOf (const std::string& name, Status* info, bool follow) const
{
    return ::fstatat (handle.get(), name.c_str(), info, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

// "." looked up from the descriptor is the held folder itself, whatever its path now leads to.
// With flags of 0 the check is made for the real user, not the effective one.
int Folder::writable() const { return ::faccessat (handle.get(), ".", W_OK, 0); }

// Device and inode together identify a folder, so one that was replaced by another of the same
// name gives false, as does a path that leads nowhere.
bool Folder::stillAtItsPath() const
{
    struct ::stat atPath
    {
    }, held {};
    return ::stat (folderPath.c_str(), &atPath) == 0 && ::fstat (handle.get(), &held) == 0 && atPath.st_dev == held.st_dev
           && atPath.st_ino == held.st_ino;
}

// The text is device:inode, for example "2049:131". FolderLock's constructor builds the same form
// to compare with, so both must change together.
std::string Folder::identity() const
{
    struct ::stat held
    {
    };
    if (::fstat (handle.get(), &held) != 0)
        return folderPath;
    return std::to_string (held.st_dev) + ":" + std::to_string (held.st_ino);
}

int Folder::createNew (const std::string& name) const
{
    return ::openat (handle.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
}

// There is no O_CREAT, so a missing name fails instead of making an empty file.
int Folder::reopen (const std::string& name) const
{
    return ::openat (handle.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

int Folder::remove (const std::string& name) const { return ::unlinkat (handle.get(), name.c_str(), 0); }
int Folder::makeFolder (const std::string& name) const { return ::mkdirat (handle.get(), name.c_str(), 0777); }
int Folder::removeFolder (const std::string& name) const { return ::unlinkat (handle.get(), name.c_str(), AT_REMOVEDIR); }

int Folder::rename (const std::string& from, const std::string& to) const
{
    return ::renameat (handle.get(), from.c_str(), handle.get(), to.c_str());
}

// The check and the rename have to be one step of the system; a test for the name beforehand would
// let another process create it in between.
int Folder::renameNoReplace (const std::string& from, const std::string& to) const
{
#if defined(__linux__)
    if (::renameat2 (handle.get(), from.c_str(), handle.get(), to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // These three errors mean that the kernel or file system lacks the flag, and lead to the link
    // below. Any other, such as EEXIST, is the real answer and is returned.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
#endif
    // A file system without it: a second name, which the system refuses where one exists, then
    // the staged name removed.
    if (::linkat (handle.get(), from.c_str(), handle.get(), to.c_str(), 0) != 0)
        return -1;
    ::unlinkat (handle.get(), from.c_str(), 0);
    // The file has its new name once linkat() succeeds, so that call alone decides the result.
    return 0;
}

int Folder::link (const std::string& from, const std::string& to) const
{
    return ::linkat (handle.get(), from.c_str(), handle.get(), to.c_str(), 0);
}

// Works as sys::takeModeOf() does, but finds the old file through the held folder, so a folder
// that took its path cannot supply the mode.
void Folder::takeModeOf (int descriptor, const std::string& name) const
{
    struct ::stat old
    {
    };
    if (statusOf (name, &old) != 0 || ! S_ISREG (old.st_mode))
    {
        ::fchmod (descriptor, 0666 & ~processUmask());
        return;
    }
    if (::fchown (descriptor, old.st_uid, old.st_gid) != 0 && ::fchown (descriptor, static_cast<uid_t> (-1), old.st_gid) != 0)
        errno = 0; // the owner and group of a new file, as cp gives them
    ::fchmod (descriptor, old.st_mode & 07777);
}

// The folder is opened again by path because flock() does not accept an O_PATH descriptor, which
// the Folder may hold.
FolderLock::FolderLock (const Folder& folder)
    : descriptor (::open (folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    // The lock is on the folder held, not on one that took its path since.
    const auto atPath = folder.identity();
    // The path may lead elsewhere by now, so device and inode of what was opened are compared with
    // the held folder's. On a difference the descriptor is closed, and tryLock() then answers true
    // without holding anything.
    struct ::stat opened
    {
    };
    if (descriptor.isOpen() && ::fstat (descriptor.get(), &opened) == 0
        && std::to_string (opened.st_dev) + ":" + std::to_string (opened.st_ino) != atPath)
        descriptor.close();
}

#else

namespace
{
// A length of -1 makes the conversion count the terminating zero too: "ab" needs 3 units, and the
// resize to 2 drops the zero from the string. A failed conversion gives an empty string.
std::wstring wide (const char* utf8)
{
    const auto length = MultiByteToWideChar (CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring text (static_cast<size_t> (length), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, utf8, -1, text.data(), length);
    text.resize (static_cast<size_t> (length - 1));
    return text;
}

// errno for the Windows errors a descriptor's status meets, so that messages read as they do elsewhere.
int failed (DWORD error)
{
    errno = error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ? ENOTSUP : EACCES;
    return -1;
}

struct Handle
{
    // An access of 0 is enough to ask about the file and needs no right to read it. Sharing
    // everything keeps the handle from blocking others, and FILE_FLAG_BACKUP_SEMANTICS is what
    // lets a folder be opened.
    explicit Handle (const char* path)
        : handle (CreateFileW (wide (path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr))
    {
    }
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
    }
    // A copy would close the same handle twice.
    Handle (const Handle&) = delete;
    Handle& operator= (const Handle&) = delete;

    HANDLE handle;
};
std::string utf8 (const wchar_t* text)
{
    const auto length = WideCharToMultiByte (CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string result (static_cast<size_t> (length), '\0');
    WideCharToMultiByte (CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
    result.resize (static_cast<size_t> (length - 1));
    return result;
}
} // namespace

std::vector<std::string> arguments (int argc, char* argv[])
{
    int count = 0;
    // Goes back to the process's wide command line, since argv has already been through the code
    // page; argv serves only if the split fails. The array is one block that LocalFree() releases.
    auto** wideArguments = CommandLineToArgvW (GetCommandLineW(), &count);
    if (wideArguments == nullptr)
        return std::vector<std::string> (argv + 1, argv + argc);
    std::vector<std::string> result;
    for (int i = 1; i < count; ++i)
        result.push_back (utf8 (wideArguments[i]));
    LocalFree (wideArguments);
    return result;
}

// MinGW's std::filesystem::canonical follows no link and keeps a folder's case as given; the final
// path of an open handle does both, so that two spellings of one folder compare equal.
std::optional<std::string> realPath (const char* path)
{
    const Handle file (path);
    if (file.handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::wstring resolved (32768, L'\0');
    const auto length = GetFinalPathNameByHandleW (file.handle, resolved.data(), static_cast<DWORD> (resolved.size()), FILE_NAME_NORMALIZED);
    // When the buffer is too small the call returns the size it needs, so a length at or above the
    // buffer's is a failure, not a path.
    if (length == 0 || length >= resolved.size())
        return std::nullopt;
    // The UNC prefix is tested before the shorter one, which it also starts with. Its substr (7)
    // keeps the backslash before the server name, and the one put in front makes the usual pair.
    resolved.resize (length);
    // \\?\C:\folder is C:\folder; \\?\UNC\server\share is \\server\share.
    if (resolved.rfind (L"\\\\?\\UNC\\", 0) == 0)
        resolved = L"\\" + resolved.substr (7);
    else if (resolved.rfind (L"\\\\?\\", 0) == 0)
        resolved = resolved.substr (4);
    return utf8 (resolved.c_str());
}

int open (const char* path, int flags)
{
    // O_BINARY stops the runtime from translating line ends, which would upset byte counts and
    // offsets. O_NOINHERIT does the work of O_CLOEXEC.
    return ::_wopen (wide (path).c_str(), flags | O_BINARY | O_NOINHERIT);
}

int createNew (const char* path)
{
    return ::_wopen (wide (path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_BINARY | O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

// A file's permissions on Windows live in its folder's inherited access lists, which a renamed
// file keeps from where it was made: beside its destination.
void takeModeOf (int, const char*) {}

// Windows hands a program without a console invalid handles, which fail writes already.
int holdClosedStandardStreams() { return 0; }

// A named mutex per folder, by its resolved path: Windows releases it when its holder ends,
// however it ends (the next one finds it abandoned, and holds it).
FolderLock::FolderLock (const char* folder)
{
    const auto resolved = realPath (folder);
    if (! resolved)
        return;
    std::wstring path = wide (resolved->c_str());
    // Windows paths normally ignore case, so lower case gives two spellings of one folder the same
    // mutex.
    CharLowerBuffW (path.data(), static_cast<DWORD> (path.size()));
    std::uint64_t hash = 14695981039346656037ull;
    // The path is reduced to a 64-bit hash because a mutex name may hold no further backslash and
    // is limited in length.
    for (const auto c : path)
        hash = (hash ^ static_cast<std::uint64_t> (c)) * 1099511628211ull;
    std::wstring name = L"Local\\liftora-render-";
    // Sixteen hex digits, highest first: a shift of 60 takes the top four bits, a shift of 0 the
    // lowest.
    for (int shift = 60; shift >= 0; shift -= 4)
        name += L"0123456789abcdef"[(hash >> shift) & 0xf];
    // Opens the mutex if another process has already made it. FALSE leaves it unowned, so that
    // only tryLock() takes it.
    handle = CreateMutexW (nullptr, FALSE, name.c_str());
}

FolderLock::~FolderLock()
{
    if (handle == nullptr)
        return;
    // Closing a handle does not give up ownership, so a held mutex is released first. Windows
    // accepts that only from the thread that took it, so the lock must be destroyed on the thread
    // that called tryLock().
    if (held)
        ReleaseMutex (static_cast<HANDLE> (handle));
    CloseHandle (static_cast<HANDLE> (handle));
}

bool FolderLock::tryLock()
{
    if (held || handle == nullptr)
        return true;
    const auto waited = WaitForSingleObject (static_cast<HANDLE> (handle), 0);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        return held = true;
    // Only a timeout means that another holder has it. A failed wait gives true with held still
    // false, as a system without locks does.
    return waited != WAIT_TIMEOUT;
}

int close (int descriptor)
{
    return ::_close (descriptor);
}

// Seeking and reading are two steps that move the descriptor's position, so calls on one
// descriptor must not overlap. A read is capped at 1 << 30 bytes because _read() takes a 32-bit
// count; a larger request comes back short.
std::int64_t readAt (int descriptor, void* buffer, std::int64_t count, std::int64_t offset)
{
    if (::_lseeki64 (descriptor, offset, SEEK_SET) < 0)
        return -1;
    return ::_read (descriptor, buffer, static_cast<unsigned> (std::min<std::int64_t> (count, 1 << 30)));
}

namespace
{
std::int64_t writeSomeAt (int descriptor, const char* bytes, std::int64_t count, std::int64_t offset)
{
    if (::_lseeki64 (descriptor, offset, SEEK_SET) < 0)
        return -1;
    // The cap means that writeAt() needs several rounds for a large buffer: 2.5 GiB goes out as 1,
    // 1 and 0.5.
    return ::_write (descriptor, bytes, static_cast<unsigned> (std::min<std::int64_t> (count, 1 << 30)));
}
} // namespace

std::int64_t sizeOf (int descriptor)
{
    return ::_filelengthi64 (descriptor);
}

int status (int descriptor, Status* info)
{
    BY_HANDLE_FILE_INFORMATION fileInfo {};
    const auto handle = reinterpret_cast<HANDLE> (::_get_osfhandle (descriptor));
    if (handle == INVALID_HANDLE_VALUE || ! GetFileInformationByHandle (handle, &fileInfo))
    {
        // Pipes and consoles have no file information.
        info->st_mode = 0;
        info->st_size = 0;
        // A pipe or console succeeds with mode 0, which is neither a regular file nor a folder.
        // Only a handle of unknown type is an error.
        return GetFileType (handle) == FILE_TYPE_UNKNOWN ? failed (GetLastError()) : 0;
    }
    info->st_mode = (fileInfo.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? _S_IFDIR : _S_IFREG;
    // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. The cast comes before
    // the shift, as a 32-bit value cannot be shifted by 32.
    info->st_size = static_cast<std::int64_t> ((static_cast<std::uint64_t> (fileInfo.nFileSizeHigh) << 32) | fileInfo.nFileSizeLow);
    return 0;
}

// _commit flushes the file's buffers through the handle the descriptor holds, which may write.
int syncDescriptor (int descriptor)
{
    return ::_commit (descriptor);
}

int access (const char* path, int mode)
{
    return ::_waccess (wide (path).c_str(), mode);
}

bool currentFolderRemoved()
{
    // With no buffer the call returns the size it would need, which is never 0 for a folder that
    // can be named.
    return GetCurrentDirectoryW (0, nullptr) == 0;
}

namespace
{
// Callers test errno as on POSIX, so each error they may tell apart needs its case here;
// renameNoReplace() relies on EEXIST. The rest read as EACCES.
int failedWith (DWORD error)
{
    switch (error)
    {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case ERROR_NOT_SAME_DEVICE:
            errno = EXDEV;
            break;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            errno = ENOTSUP;
            break;
        case ERROR_DIR_NOT_EMPTY:
            errno = ENOTEMPTY;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        default:
            errno = EACCES;
            break;
    }
    return -1;
}

// Takes the result as an argument so that GetLastError() is read straight after the call: the
// temporary strings in the caller's expression are destroyed only once this has returned.
int succeeded (BOOL done)
{
    return done ? 0 : failedWith (GetLastError());
}
} // namespace

std::shared_ptr<Folder> Folder::open (const std::string& path)
{
    const auto attributes = GetFileAttributesW (wide (path.c_str()).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        failedWith (GetLastError());
        return nullptr;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    {
        errno = ENOTDIR;
        return nullptr;
    }
    // No descriptor is kept, so -1 goes in and later calls work from the path.
    return std::shared_ptr<Folder> (new Folder (path, -1));
}

std::shared_ptr<Folder> Folder::openChild (const std::string& name) const
{
    return open (child (name));
}

std::string Folder::child (const std::string& name) const
{
    return folderPath.empty() || folderPath.back() == '\\' || folderPath.back() == '/' ? folderPath + name : folderPath + "\\" + name;
}

int Folder::statusOf (const std::string& name, Status* info, bool) const
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    if (! GetFileAttributesExW (wide (child (name).c_str()).c_str(), GetFileExInfoStandard, &data))
        return failedWith (GetLastError());
    info->st_mode = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? _S_IFDIR : _S_IFREG;
    info->st_size = static_cast<std::int64_t> ((static_cast<std::uint64_t> (data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return 0;
}

int Folder::writable() const { return access (folderPath.c_str(), W_OK); }
bool Folder::stillAtItsPath() const { return GetFileAttributesW (wide (folderPath.c_str()).c_str()) != INVALID_FILE_ATTRIBUTES; }
std::string Folder::identity() const { return realPath (folderPath.c_str()).value_or (folderPath); }
// The sys:: is needed: inside the class the plain name finds this member, which takes a
// std::string.
int Folder::createNew (const std::string& name) const { return sys::createNew (child (name).c_str()); }
int Folder::reopen (const std::string& name) const { return sys::open (child (name).c_str(), O_RDWR); }
int Folder::remove (const std::string& name) const { return succeeded (DeleteFileW (wide (child (name).c_str()).c_str())); }
int Folder::makeFolder (const std::string& name) const { return succeeded (CreateDirectoryW (wide (child (name).c_str()).c_str(), nullptr)); }
int Folder::removeFolder (const std::string& name) const { return succeeded (RemoveDirectoryW (wide (child (name).c_str()).c_str())); }

int Folder::rename (const std::string& from, const std::string& to) const
{
    return succeeded (MoveFileExW (wide (child (from).c_str()).c_str(), wide (child (to).c_str()).c_str(), MOVEFILE_REPLACE_EXISTING));
}

int Folder::renameNoReplace (const std::string& from, const std::string& to) const
{
    // Without MOVEFILE_REPLACE_EXISTING Windows refuses a name in use, and failedWith() turns that
    // into EEXIST.
    return succeeded (MoveFileExW (wide (child (from).c_str()).c_str(), wide (child (to).c_str()).c_str(), 0));
}

int Folder::link (const std::string& from, const std::string& to) const
{
    // CreateHardLinkW takes the new name first, so to comes before from.
    return succeeded (CreateHardLinkW (wide (child (to).c_str()).c_str(), wide (child (from).c_str()).c_str(), nullptr));
}

void Folder::takeModeOf (int, const std::string&) const {}

FolderLock::FolderLock (const Folder& folder)
    : FolderLock (folder.path().c_str())
{
}

#endif

// Repeats until nothing is left: 10 bytes at offset 100, of which 4 are taken, continue with 6 at
// 104. A count of 0 succeeds without a system call. After a failure, earlier parts may already be
// in the file.
bool writeAt (int descriptor, const void* buffer, std::int64_t count, std::int64_t offset)
{
    const auto* bytes = static_cast<const char*> (buffer);
    while (count > 0)
    {
        const auto written = writeSomeAt (descriptor, bytes, count, offset);
        if (written <= 0)
        {
            if (written == 0)
                errno = ENOSPC; // a write that takes nothing and says nothing: the disk is full
            return false;
        }
        bytes += written;
        count -= written;
        offset += written;
    }
    return true;
}
} // namespace sys
