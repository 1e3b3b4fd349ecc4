// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A Linux file name is bytes, not always UTF-8, and JUCE's strings hold only well-formed text. A
// byte that is not part of well-formed UTF-8 travels through JUCE's strings as one code point of
// U+DC80..U+DCFF (a lone surrogate, which well-formed text never holds) and turns back into that
// byte wherever a name reaches the system or the terminal: every name is kept byte for byte.
// On Windows names arrive as UTF-8 from the wide-character command line, and nothing changes.

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>
#include <utility>

namespace FileNames
{
/** Bytes from outside as text: well-formed UTF-8 as it reads, any other byte kept as its escape. */
juce::String fromBytes (const std::string& bytes);

/** The bytes a text stands for: the escapes become their bytes again, the rest UTF-8. */
std::string toBytes (const juce::String& text);

/** The path the system is given for a file: a path given on the command line as it was given
    (with the names below it for a file in a folder given), else its full path. */
std::string native (const juce::File& file);
/** The same, for std::filesystem: bytes here, wide characters on Windows. */
std::filesystem::path path (const juce::File& file);

/** A path from the command line, relative to the working directory; messages show it as given,
    and the system is given it as given. Its folder is resolved as the system resolves it. */
juce::File fromArgument (const std::string& bytes);

/** Fails when a path relative to the working folder was given and that folder was removed. */
juce::Result checkCurrentFolder();

bool isSeparator (char c);
/** A path's folder ("." for a bare name) and its last name, trailing separators left out. */
std::pair<std::string, std::string> folderAndName (const std::string& path);

/** How a file is named to the user: as it was given, or below a folder that was given, or else
    in full. */
juce::String shown (const juce::File& file);
/** The same, never cut: for what the program prints on standard output. */
juce::String shownWhole (const juce::File& file);

enum class Kind
{
    missing,
    regular,
    directory,
    other // a device, a pipe, a socket
};

/** What a path names, links followed; missing also when it cannot be looked at. */
Kind kindOf (const juce::File& file);

/** A short file read whole (a recipe, a saved state), with its size bounded while it is read,
    whatever it is: a pipe or a device is read up to the limit and no further. Fails with "cannot
    read NAME: REASON"; tooLarge tells a file past the limit from the other failures. */
juce::Result readSmallFile (const juce::File& file, size_t limit, std::string& bytes, bool& tooLarge);
} // namespace FileNames
