// SPDX-License-Identifier: GPL-3.0-or-later
#include "Text.h"

#include "Utf8.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Turns outside text into checked values, and values into text fit for messages. parseNumber() and
// textFromUtf8() read input, the first refusing what it cannot read whole, the second replacing
// malformed bytes. The others word numbers and system errors, or make text short and single-lined.
// They share no state, and the std::error_code form of systemError() passes on to the errno form
// where it can.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    // Decimal only, as the manual writes numbers: strtod would also read 0x10, inf and nan.
    if (utf8.find_first_not_of ("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    // The whole text must be used up: "1-2" passes the character test, but strtod stops after the
    // 1. "1e400" overflows to infinity and is refused too.
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String textFromUtf8 (const std::string& bytes, bool keepMalformedBytes)
{
    std::vector<juce::juce_wchar> characters;
    characters.reserve (bytes.size() + 1);

    const auto* data = reinterpret_cast<const unsigned char*> (bytes.data());
    for (size_t i = 0; i < bytes.size();)
    {
        // A zero byte would end JUCE's string early: it is malformed here too.
        const auto sequence = Utf8::decode (data + i, bytes.size() - i);
        if (sequence && sequence->codePoint != 0)
        {
            characters.push_back (static_cast<juce::juce_wchar> (sequence->codePoint));
            i += sequence->length;
            continue;
        }
        // A malformed byte is kept as U+DC80..U+DCFF, which no well-formed text holds, when asked.
        const auto lead = data[i++];
        characters.push_back (keepMalformedBytes && lead >= 0x80 ? static_cast<juce::juce_wchar> (0xdc00 + lead) : static_cast<juce::juce_wchar> (0xfffd));
    }

    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

juce::String onOneLine (const juce::String& text)
{
    juce::String line;
    for (const auto c : text)
    {
        if (c == '\n')
            line << "\\n";
        else if (c == '\r')
            line << "\\r";
        else if (c == '\t')
            line << "\\t";
        else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029)
            line << "\\x" << juce::String::toHexString (static_cast<int> (c)).paddedLeft ('0', 2);
        else
            line << juce::String::charToString (c);
    }
    return line;
}

// With 1000 characters, longest 100 and keptEnd 20, the first 80 and last 20 remain around the
// mark, which comes on top of longest. keptEnd must lie between 0 and longest.
juce::String shortened (const juce::String& text, int longest, int keptEnd)
{
    if (text.length() <= longest)
        return text;
    const auto mark = "... [cut: " + juce::String (text.length()) + " characters]" + (keptEnd > 0 ? " ..." : "");
    return text.substring (0, longest - keptEnd) + mark + text.substring (text.length() - keptEnd);
}

juce::String systemError (int error)
{
    return juce::String (std::strerror (error)).toLowerCase();
}

juce::String systemError (const std::error_code& error)
{
    // Worded as errno's messages are wherever the error has an errno.
    const auto condition = error.default_error_condition();
    if (condition.category() == std::generic_category())
        return systemError (condition.value());
    return juce::String (error.message()).trim().toLowerCase();
}

juce::String numberText (double value)
{
    // The bound keeps the cast within range: 3.0 gives "3".
    if (value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String (static_cast<juce::int64> (value));
    // Six decimals, then trailing zeros go: 0.25 passes through "0.250000" to "0.25".
    auto text = juce::String (value, 6).trimCharactersAtEnd ("0");
    return text.endsWithChar ('.') ? text.dropLastCharacters (1) : text;
}
