// SPDX-License-Identifier: GPL-3.0-or-later
#include "Text.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const auto value = std::strtod (utf8.c_str(), &end);
    if (end != utf8.c_str() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}

juce::String textFromUtf8 (const std::string& bytes, bool keepMalformedBytes)
{
    std::vector<juce::juce_wchar> characters;
    characters.reserve (bytes.size() + 1);

    for (size_t i = 0; i < bytes.size();)
    {
        const auto lead = static_cast<unsigned char> (bytes[i]);
        const auto length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2
                                          : (lead >> 4) == 0xe   ? 3
                                          : (lead >> 3) == 0x1e  ? 4
                                                                 : 0;
        auto character = static_cast<juce::juce_wchar> (length == 1 ? lead : length == 2 ? (lead & 0x1f)
                                                                         : length == 3   ? (lead & 0x0f)
                                                                                         : (lead & 0x07));
        auto valid = length > 0 && i + static_cast<size_t> (length) <= bytes.size();

        for (int k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char> (bytes[i + static_cast<size_t> (k)]);
            valid = (next & 0xc0) == 0x80;
            character = (character << 6) | static_cast<juce::juce_wchar> (next & 0x3f);
        }

        // Overlong forms, surrogates and code points beyond Unicode are malformed too.
        static constexpr juce::juce_wchar lowest[] = { 0, 0, 0x80, 0x800, 0x10000 };
        valid = valid && character >= lowest[length] && character <= 0x10ffff && (character < 0xd800 || character > 0xdfff) && character != 0;

        // A malformed byte is kept as U+DC80..U+DCFF, which no well-formed text holds, when asked.
        const auto malformed = keepMalformedBytes && lead >= 0x80 ? static_cast<juce::juce_wchar> (0xdc00 + lead) : static_cast<juce::juce_wchar> (0xfffd);
        characters.push_back (valid ? character : malformed);
        i += valid ? static_cast<size_t> (length) : 1;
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
    if (value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String (static_cast<juce::int64> (value));
    auto text = juce::String (value, 6).trimCharactersAtEnd ("0");
    return text.endsWithChar ('.') ? text.dropLastCharacters (1) : text;
}
