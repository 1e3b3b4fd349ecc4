// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <system_error>

// The renderer's text: numbers as people write them, text from outside taken byte for byte, and
// messages kept on one line.

/** A decimal number, the whole text of it, finite; nothing otherwise. */
std::optional<double> parseNumber (const juce::String& text);

/** Text from outside (arguments, files): UTF-8, with every malformed sequence read as U+FFFD,
    since JUCE's strings assume well-formed UTF-8 and read past the end of a truncated sequence.
    keepMalformedBytes keeps each such byte instead, as one code point of U+DC80..U+DCFF. */
juce::String textFromUtf8 (const std::string& bytes, bool keepMalformedBytes = false);

/** A message on one line whatever text of the user's it quotes: control characters are shown
    escaped (\n, \x1b). Applied where messages leave the program. */
juce::String onOneLine (const juce::String& text);

/** Text of the user's as a message quotes it: cut to a readable length (its first characters, and
    its last keptEnd), marked as cut with the length it had. */
juce::String shortened (const juce::String& text, int longest = 60, int keptEnd = 0);

/** The message for a failed system call on a file: "no space left on device". */
juce::String systemError (int error);
juce::String systemError (const std::error_code& error);

/** A number as a person writes it: no trailing zeros, no exponent. */
juce::String numberText (double value);
