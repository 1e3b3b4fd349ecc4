#include "StateBlock.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!" in little-endian byte order

/** True when the bytes are well-formed UTF-8: shortest forms, no surrogates, nothing above U+10FFFF. */
bool isWellFormedUtf8 (const juce::uint8* bytes, size_t size)
{
    size_t i = 0;

    while (i < size)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // Continuation bytes, payload bits of the lead byte and the smallest code point that needs
        // this many bytes (anything smaller is an overlong form).
        const auto extra = (lead & 0xe0) == 0xc0 ? size_t { 1 } : (lead & 0xf0) == 0xe0 ? size_t { 2 }
                                                              : (lead & 0xf8) == 0xf0   ? size_t { 3 }
                                                                                        : size_t { 0 };

        if (extra == 0)
            return false;

        const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        auto codePoint = static_cast<juce::uint32> (lead & (0x7f >> (extra + 1)));

        if (extra >= size - i)
            return false;

        for (size_t k = 1; k <= extra; ++k)
        {
            if ((bytes[i + k] & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
        }

        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}

constexpr int maximumTagCount = 256;

/** False for text that JUCE's XML parser cannot be trusted with.

    The parser, and the trees built from its result, recurse once per level of nesting, so a small
    block of nested tags could exhaust the restoring thread's stack. Every element starts at a '<'
    of the text, so counting them bounds the depth whatever the text looks like. Entities defined
    in a document type can expand without bound or refer to themselves, and a processing
    instruction followed by text inside an element sends the parser round the same spot for ever.
    Saved states need none of this: ten tags, no document type, and the declaration in front as
    the only processing instruction. A hexadecimal character reference that does not end in a ';'
    after at most eight digits makes the parser step over the character that stopped it, past
    the end of the text when that was its end, so such a reference is refused. */
bool isSafeToParse (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return false;

    auto afterDeclaration = text.trimStart();

    if (afterDeclaration.startsWith ("<?xml"))
        afterDeclaration = afterDeclaration.fromFirstOccurrenceOf ("?>", false, false);

    if (afterDeclaration.contains ("<?"))
        return false;

    int tags = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p == '<' && ++tags > maximumTagCount)
            return false;

    for (auto start = text.indexOf ("&#"); start >= 0; start = text.indexOf (start + 2, "&#"))
    {
        auto p = text.getCharPointer() + start + 2;

        if (*p != 'x' && *p != 'X')
            continue;

        int digits = 0;

        for (++p; juce::CharacterFunctions::getHexDigitValue (*p) >= 0; ++p)
            ++digits;

        if (digits == 0 || digits > 8 || *p != ';')
            return false;
    }

    return true;
}
} // namespace

namespace StateBlock
{
/** The XML document inside a saved-state block, or nothing when any check fails. */
std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (length <= 0)
        return {};

    // The length is cut to the data, and a zero byte ends the text early.
    const auto* text = bytes + 8;
    const auto available = static_cast<size_t> (juce::jmin (sizeInBytes - 8, length));
    const auto* zero = static_cast<const juce::uint8*> (std::memchr (text, 0, available));
    const auto textSize = zero != nullptr ? static_cast<size_t> (zero - text) : available;

    // JUCE's XML parser steps over a malformed sequence by its lead byte alone and can then read
    // past the end of the text, so such text never reaches it.
    if (! isWellFormedUtf8 (text, textSize))
        return {};

    const auto xmlText = juce::String::fromUTF8 (reinterpret_cast<const char*> (text), static_cast<int> (textSize));

    if (! isSafeToParse (xmlText))
        return {};

    return juce::parseXML (xmlText);
}

/** True when no node of the tree holds two properties of the same name. XML forbids repeated
    attributes, but the parser keeps them, and the tree then reads one and writes the other. */
bool hasUniquePropertyNames (const juce::ValueTree& root)
{
    std::vector<juce::ValueTree> pending { root };
    std::vector<const void*> names;

    while (! pending.empty())
    {
        const auto node = pending.back();
        pending.pop_back();

        names.clear();

        // Identifiers are pooled: equal names share one address.
        for (int i = 0; i < node.getNumProperties(); ++i)
            names.push_back (node.getPropertyName (i).getCharPointer().getAddress());

        std::sort (names.begin(), names.end());

        if (std::adjacent_find (names.begin(), names.end()) != names.end())
            return false;

        for (const auto& child : node)
            pending.push_back (child);
    }

    return true;
}

juce::String withBoundedExponent (const juce::String& text)
{
    constexpr size_t maximumDigits = 6;
    const auto isDigit = [] (char c)
    { return c >= '0' && c <= '9'; };
    const auto utf8 = text.toStdString();

    for (size_t i = 1; i < utf8.size(); ++i)
    {
        if ((utf8[i] != 'e' && utf8[i] != 'E') || ! (isDigit (utf8[i - 1]) || utf8[i - 1] == '.'))
            continue;

        auto start = i + 1;

        if (start < utf8.size() && (utf8[start] == '+' || utf8[start] == '-'))
            ++start;

        // Leading zeros add nothing to the exponent.
        while (start < utf8.size() && utf8[start] == '0')
            ++start;

        auto end = start;

        while (end < utf8.size() && isDigit (utf8[end]))
            ++end;

        if (end - start <= maximumDigits)
            return text;

        return juce::String::fromUTF8 ((utf8.substr (0, start) + "999999" + utf8.substr (end)).c_str());
    }

    return text;
}
} // namespace StateBlock
