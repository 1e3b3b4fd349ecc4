// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileNames.h"

#include "Interruption.h"
#include "SystemCalls.h"
#include "Text.h"

#include <cerrno>

#include <algorithm>
#include <map>

namespace
{
// ASCII bytes are well-formed UTF-8 by themselves, so only bytes 0x80 to 0xff ever need an escape,
// which is the byte plus 0xdc00.
constexpr juce::juce_wchar firstEscape = 0xdc80, lastEscape = 0xdcff;

// Paths the user gave, by the full path they name.
std::map<juce::String, juce::String>& givenNames()
{
    static std::map<juce::String, juce::String> names;
    return names;
}

// Whether a path relative to the working folder was given.
bool& givenRelative()
{
    static bool relative = false;
    return relative;
}
} // namespace

namespace FileNames
{
juce::String fromBytes (const std::string& bytes)
{
    return textFromUtf8 (bytes, true);
}

std::string toBytes (const juce::String& text)
{
    std::string bytes;
    // An escape counts as three bytes here and becomes one, so the reserved room is enough.
    bytes.reserve (text.getNumBytesAsUTF8());
    for (const auto c : text)
    {
        if (c >= firstEscape && c <= lastEscape)
        {
            // 0xdce9 becomes the byte 0xe9 again.
            bytes.push_back (static_cast<char> (c - 0xdc00));
            continue;
        }
        // write() stores up to four bytes and no terminator; the zeroed array ends the string for
        // the append below.
        char encoded[8] = {};
        juce::CharPointer_UTF8 (encoded).write (c);
        bytes += encoded;
    }
    return bytes;
}

std::string native (const juce::File& file)
{
    // A path given is handed to the system as given, for the system to resolve: "link/.." is the
    // folder above where the link leads, not the folder the link is in.
    const auto& names = givenNames();
    std::string below;
    for (auto folder = file;; folder = folder.getParentDirectory())
    {
        if (const auto found = names.find (folder.getFullPathName()); found != names.end())
        {
            auto given = toBytes (found->second);
            if (below.empty())
                return given;
            if (given.empty() || given.back() != static_cast<char> (juce::File::getSeparatorChar()))
                given += static_cast<char> (juce::File::getSeparatorChar());
            return given + below;
        }
        if (folder.getParentDirectory() == folder)
    return toBytes (file.getFullPathName());
        below = below.empty() ? toBytes (folder.getFileName()) : toBytes (folder.getFileName()) + static_cast<char> (juce::File::getSeparatorChar()) + below;
    }
}

std::filesystem::path path (const juce::File& file)
{
#if defined(_WIN32)
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    // Goes through native() so that escapes are bytes again: the surrogates encoded as UTF-8 would
    // name another file.
    return std::filesystem::path (native (file));
#endif
}

std::pair<std::string, std::string> folderAndName (const std::string& path)
{
    auto end = path.size();
    while (end > 1 && isSeparator (path[end - 1]))
        --end;
    auto start = end;
    while (start > 0 && ! isSeparator (path[start - 1]))
        --start;
    const auto name = path.substr (start, end - start);
    if (start == 0)
        return { ".", name };
    auto folderEnd = start;
    while (folderEnd > 1 && isSeparator (path[folderEnd - 1]))
        --folderEnd;
    return { path.substr (0, folderEnd), name };
}

bool isSeparator (char c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

juce::Result checkCurrentFolder()
{
    if (givenRelative() && sys::currentFolderRemoved())
        return juce::Result::fail ("the current folder no longer exists (it was removed): change to one that does, or give full paths");
    return juce::Result::ok();
}

juce::File fromArgument (const std::string& bytes)
{
    const auto given = fromBytes (bytes);
    if (! juce::File::isAbsolutePath (given))
        givenRelative() = true;
    // The file as the system finds it: its folder resolved by the system (links followed, ".."
    // taken where a link leads), its name as given. A folder that cannot be resolved is left to
    // the system's own message when it is used: native() gives it the path as given.
    const auto [folderBytes, nameBytes] = folderAndName (bytes);
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (given);
    if (nameBytes != "." && nameBytes != ".." && ! nameBytes.empty())
        if (const auto folder = sys::realPath (folderBytes.c_str()))
            file = juce::File (fromBytes (*folder)).getChildFile (fromBytes (nameBytes));
    // A command line names a handful of files; the bound only matters to a caller that reads
    // command lines in a loop (the fuzzer), whose older names then show in full.
    auto& names = givenNames();
    if (names.size() >= 256)
        names.clear();
    names[file.getFullPathName()] = given;
    return file;
}

juce::String shown (const juce::File& file)
{
    // Cut where a message quotes it, its ending kept: the name and its extension.
    return shortened (shownWhole (file), 160, 40);
}

juce::String shownWhole (const juce::File& file)
{
    const auto& names = givenNames();
    juce::String below;
    for (auto folder = file;; folder = folder.getParentDirectory())
    {
        if (const auto found = names.find (folder.getFullPathName()); found != names.end())
        {
            if (below.isEmpty())
                return found->second;
            const auto separator = found->second.endsWithChar (juce::File::getSeparatorChar()) ? juce::String() : juce::String (juce::File::getSeparatorString());
            return found->second + separator + below;
        }
        if (folder.getParentDirectory() == folder)
            return file.getFullPathName();
        below = below.isEmpty() ? folder.getFileName() : folder.getFileName() + juce::File::getSeparatorString() + below;
    }
}

Kind kindOf (const juce::File& file)
{
    // With an error code status() does not throw; a failed look-up comes back as type none.
    std::error_code error;
    switch (std::filesystem::status (path (file), error).type())
    {
        case std::filesystem::file_type::regular:
            return Kind::regular;
        case std::filesystem::file_type::directory:
            return Kind::directory;
        case std::filesystem::file_type::none:
        case std::filesystem::file_type::not_found:
            return Kind::missing;
        case std::filesystem::file_type::symlink:
        case std::filesystem::file_type::block:
        case std::filesystem::file_type::character:
        case std::filesystem::file_type::fifo:
        case std::filesystem::file_type::socket:
        case std::filesystem::file_type::unknown:
            break;
    }
    return Kind::other;
}

juce::Result readSmallFile (const juce::File& file, size_t limit, std::string& bytes, bool& tooLarge)
{
    bytes.clear();
    tooLarge = false;
    const auto fail = [&file] (const juce::String& why)
    { return juce::Result::fail ("cannot read " + shown (file) + ": " + why); };

    const sys::Descriptor opened (sys::open (native (file).c_str(), O_RDONLY));
    if (! opened.isOpen())
        return fail (Interruption::requested() ? Interruption::interrupted().getErrorMessage() : systemError (errno));
    const auto descriptor = opened.get();

    // Asks about the open descriptor, not the path, so the answer belongs to the file that is
    // read.
    sys::Status info {};
    if (sys::status (descriptor, &info) != 0)
        return fail (systemError (errno));
    if (S_ISDIR (info.st_mode))
        return fail ("it is a directory");

    // Read through the limit by one byte: that byte tells a file of exactly the limit from a larger one.
    char chunk[65536];
    for (;;)
    {
        // Never zero, as bytes holds at most limit here; a read of zero bytes would pass for the
        // end of the file. With a limit of 100, a file of 100 bytes leaves room for 1 more, and
        // the next read returns 0.
        const auto room = static_cast<std::int64_t> (std::min (sizeof (chunk), limit + 1 - bytes.size()));
        const auto got = ::read (descriptor, chunk, static_cast<unsigned> (room));
        if (got < 0)
        {
            // Any other signal only restarts the read.
            if (errno == EINTR && ! Interruption::requested())
                continue;
            return fail (Interruption::requested() ? Interruption::interrupted().getErrorMessage() : systemError (errno));
        }
        if (got == 0)
            return juce::Result::ok();
        bytes.append (chunk, static_cast<size_t> (got));
        if (bytes.size() > limit)
        {
            tooLarge = true;
            bytes.clear();
            return fail ("larger than " + juce::String (static_cast<juce::int64> (limit)) + " bytes");
        }
    }
}
} // namespace FileNames
