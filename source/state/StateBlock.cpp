// SPDX-License-Identifier: GPL-3.0-or-later
#include "StateBlock.h"

#include "Utf8.h"

#include <expat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// The whole document is read by expat, a strict parser made for hostile input, and the tree is
// built here. JUCE's own XML parser is lenient with malformed text in ways that let a crafted
// block send it past the end of the text or round in circles, so it never sees a host's block.

namespace
{
constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!" in little-endian byte order

constexpr int maximumAttributeCount = 256; // per element: each one added is compared with the others

/** Code points a JUCE string can hold but an XML document cannot, not even as a character
    reference: control characters other than tab, line feed and carriage return, surrogates, and
    U+FFFE and U+FFFF. JUCE's writer gives them as references like "&#1;", so a block saved after
    restoring a document that held them carries such references. */
bool isOutsideXml (juce::uint32 codePoint)
{
    return (codePoint >= 0x1 && codePoint <= 0x8) || codePoint == 0xb || codePoint == 0xc
           || (codePoint >= 0xe && codePoint <= 0x1f) || (codePoint >= 0xd800 && codePoint <= 0xdfff)
           || codePoint == 0xfffe || codePoint == 0xffff;
}

// Such a reference passes expat as two private-use characters, the marker and then the marker
// plus the code point. A marker already in the text is doubled (the marker plus zero), so every
// pair reads back without ambiguity.
constexpr juce::uint32 marker = 0xf0000;
constexpr std::string_view markerUtf8 = "\xf3\xb0\x80\x80";

/** The byte count of a complete character reference at the start of the text, in a form XML
    allows ("&#" digits ";" or "&#x" hexadecimal digits ";"), and its code point, capped at
    0x110000; or a byte count of 0. */
std::pair<size_t, juce::uint32> readReference (std::string_view text)
{
    if (text.size() < 4 || text[0] != '&' || text[1] != '#')
        return {};

    const auto hexadecimal = text[2] == 'x';
    const auto base = hexadecimal ? 16u : 10u;
    const auto digitsStart = hexadecimal ? size_t { 3 } : size_t { 2 };
    auto end = digitsStart;
    juce::uint32 codePoint = 0;

    for (; end < text.size(); ++end)
    {
        const auto c = static_cast<juce::juce_wchar> (text[end]);
        // In int: juce_wchar is unsigned where wchar_t is 16 bits wide (Windows), and -1 must stay -1.
        const int digit = hexadecimal ? juce::CharacterFunctions::getHexDigitValue (c) : (c >= '0' && c <= '9' ? static_cast<int> (c - '0') : -1);

        if (digit < 0)
            break;

        codePoint = std::min (codePoint * base + static_cast<juce::uint32> (digit), 0x110000u);
    }

    if (end == digitsStart || end == text.size() || text[end] != ';')
        return {};

    return { end + 1, codePoint };
}

std::string withOutsideReferencesMarked (std::string_view text)
{
    std::string marked;
    marked.reserve (text.size());

    for (size_t i = 0; i < text.size();)
    {
        const auto rest = text.substr (i);

        if (rest.substr (0, markerUtf8.size()) == markerUtf8)
        {
            marked.append (markerUtf8).append (markerUtf8);
            i += markerUtf8.size();
            continue;
        }

        const auto [length, codePoint] = readReference (rest);

        if (length > 0 && (isOutsideXml (codePoint) || codePoint == marker))
        {
            const auto offset = codePoint == marker ? 0u : codePoint;
            marked.append ("&#xf0000;&#x").append (juce::String::toHexString (static_cast<int> (marker + offset)).toStdString()).append (";");
            i += length;
            continue;
        }

        marked += text[i++];
    }

    return marked;
}

/** Text from expat with each marker pair turned back into its code point; false when a marker
    stands alone, which marked text never gives. */
bool unmark (const char* utf8, juce::String& result)
{
    if (std::strstr (utf8, markerUtf8.data()) == nullptr)
    {
        result = juce::String::fromUTF8 (utf8);
        return true;
    }

    result.clear();

    constexpr auto markerCharacter = static_cast<juce::juce_wchar> (marker);

    for (juce::CharPointer_UTF8 p (utf8); ! p.isEmpty();)
    {
        const juce::juce_wchar c = p.getAndAdvance();

        if (c != markerCharacter)
        {
            result += juce::String::charToString (c);
            continue;
        }

        const auto offset = static_cast<juce::int64> (p.getAndAdvance()) - static_cast<juce::int64> (markerCharacter);

        if (offset < 0 || offset > 0xffff)
            return false;

        result += juce::String::charToString (offset == 0 ? markerCharacter : static_cast<juce::juce_wchar> (offset));
    }

    return true;
}

/** Builds the element tree from expat's events. The tree is read up to the root's end tag, as a
    restore always has: anything after it is left unread. */
struct TreeBuilder
{
    explicit TreeBuilder (XML_Parser p)
        : parser (p)
    {
    }

    XML_Parser parser;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    int elementCount = 0;
    bool refused = false;
    bool rootClosed = false;

    // Expat may still report events after being stopped, such as the end of an empty element
    // whose start was refused, so every handler first checks whether the tree is still open.
    bool isDone() const { return refused || rootClosed; }

    void refuse()
    {
        refused = true;
        XML_StopParser (parser, XML_FALSE);
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& builder = *static_cast<TreeBuilder*> (userData);

        if (builder.isDone())
            return;

        if (++builder.elementCount > StateBlock::maximumElementCount)
            return builder.refuse();

        juce::String text;

        if (! unmark (name, text))
            return builder.refuse();

        auto element = std::make_unique<juce::XmlElement> (text);

        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            juce::String value;

            if (i / 2 >= maximumAttributeCount || ! unmark (attributes[i], text) || ! unmark (attributes[i + 1], value))
                return builder.refuse();

            element->setAttribute (juce::Identifier (text), value);
        }

        auto* added = element.get();

        if (builder.open.empty())
            builder.root = std::move (element);
        else
            builder.open.back()->addChildElement (element.release());

        builder.open.push_back (added);
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& builder = *static_cast<TreeBuilder*> (userData);

        if (builder.isDone())
            return;

        builder.open.pop_back();

        if (builder.open.empty())
        {
            builder.rootClosed = true;
            XML_StopParser (builder.parser, XML_FALSE);
        }
    }

    // A document type may define entities, which saved states never need.
    static void XMLCALL startDocumentType (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        static_cast<TreeBuilder*> (userData)->refuse();
    }
};

std::unique_ptr<juce::XmlElement> parseDocument (std::string_view text)
{
    // The declaration must open an XML document; JUCE's reader allowed white space before it.
    text.remove_prefix (std::min (text.find_first_not_of (" \t\r\n"), text.size()));

    const auto marked = withOutsideReferencesMarked (text);

    if (marked.size() > static_cast<size_t> (std::numeric_limits<int>::max()))
        return {};

    // The encoding given here overrides any the declaration names: the text is UTF-8.
    const std::unique_ptr<XML_ParserStruct, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"), XML_ParserFree);

    if (parser == nullptr)
        return {};

    TreeBuilder builder (parser.get());
    XML_SetUserData (parser.get(), &builder);
    XML_SetElementHandler (parser.get(), TreeBuilder::startElement, TreeBuilder::endElement);
    XML_SetStartDoctypeDeclHandler (parser.get(), TreeBuilder::startDocumentType);

    const auto status = XML_Parse (parser.get(), marked.data(), static_cast<int> (marked.size()), XML_TRUE);

    if (builder.refused || ! builder.rootClosed)
        return {};

    // Stopping at the root's end tag is the only way a parse ends early without being refused.
    if (status != XML_STATUS_OK && XML_GetErrorCode (parser.get()) != XML_ERROR_ABORTED)
        return {};

    return std::move (builder.root);
}
} // namespace

namespace StateBlock
{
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

    // Expat checks this too; checked first, malformed text is refused the same way it always was.
    if (! Utf8::isWellFormed (text, textSize))
        return {};

    return parseDocument ({ reinterpret_cast<const char*> (text), textSize });
}

/** True when no node of the tree holds two properties of the same name. An attribute named "base64:"
    and a name stands in the tree for a property of that name, beside any attribute of the name
    itself; the tree would then read one and write the other. */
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

juce::ValueTree readTree (const void* data, int sizeInBytes, const juce::String& rootType, const juce::StringArray& ids)
{
    const auto xml = parse (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (rootType))
        return {};

    auto tree = juce::ValueTree::fromXml (*xml);

    if (! hasUniquePropertyNames (tree))
        return {};

    // Restoring adds an element for each parameter the block does not name; the block saved
    // afterwards must still be one that restores.
    const std::function<int (const juce::ValueTree&)> countElements = [&countElements] (const juce::ValueTree& node)
    {
        auto count = 1;
        for (const auto& child : node)
            count += countElements (child);
        return count;
    };
    auto elements = countElements (tree);
    for (const auto& id : ids)
        if (! tree.getChildWithProperty ("id", id).isValid())
            ++elements;
    if (elements > maximumElementCount)
        return {};

    return tree;
}

void completeTree (juce::ValueTree& tree, const juce::StringArray& ids, const std::function<float (const juce::String&)>& currentValue)
{
    static const juce::Identifier idProperty ("id"), valueProperty ("value"), paramType ("PARAM");

    std::vector<juce::String> unnamed;

    for (const auto& id : ids)
    {
        auto named = false;

        for (auto child : tree)
        {
            if (child.getProperty (idProperty).toString() != id)
                continue;

            named = true;

            if (child.hasProperty (valueProperty))
            {
                const auto text = child.getProperty (valueProperty).toString();
                const auto bounded = withBoundedExponent (text);

                if (bounded != text)
                    child.setProperty (valueProperty, bounded, nullptr);
            }

            // "nan" reads as a number but would pass through the range's clamp and reach the
            // engine; it is read as any other text without a number: as 0.
            if (child.hasProperty (valueProperty) && std::isnan (static_cast<double> (child.getProperty (valueProperty))))
                child.setProperty (valueProperty, 0.0, nullptr);
        }

        if (! named)
            unnamed.push_back (id);
    }

    // A parameter the document does not name keeps its current value. Left alone, the parameter
    // tree would append an empty child for it and reset the parameter to its default, so the
    // child is appended here already, holding the current value.
    std::sort (unnamed.begin(), unnamed.end());

    for (const auto& id : unnamed)
    {
        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        child.setProperty (valueProperty, static_cast<double> (currentValue (id)), nullptr);
        tree.appendChild (child, nullptr);
    }
}
} // namespace StateBlock
