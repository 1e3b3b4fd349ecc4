// SPDX-License-Identifier: GPL-3.0-or-later
#include "PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

using namespace TestSupport;

namespace
{
// The space after the declaration is part of the saved text, because tests compare whole documents
// and prefixes built from this string. It has to stay above defaultDocument, whose initialiser
// reads it: objects in one source file are initialised in the order they are defined.
const juce::String declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

// Children stand in alphabetical order of their IDs, freq first and width last, with whole numbers
// written as "800.0". The rejection cases edit this text by search and replace, which works
// because "50.0" and the end tag each occur once; a second 50.0 here would change what those cases
// test.
const juce::String defaultDocument = declaration
                                     + R"(<PARAMETERS>)"
                                       R"(<PARAM id="freq" value="800.0"/>)"
                                       R"(<PARAM id="input" value="0.0"/>)"
                                       R"(<PARAM id="mix" value="50.0"/>)"
                                       R"(<PARAM id="noise" value="-6.0"/>)"
                                       R"(<PARAM id="output" value="0.0"/>)"
                                       R"(<PARAM id="peak" value="0.0"/>)"
                                       R"(<PARAM id="tone" value="0.0"/>)"
                                       R"(<PARAM id="width" value="1.0"/>)"
                                       R"(</PARAMETERS>)";

// Holds addresses, not copies, so building the array does not read the strings and does not depend
// on their having been initialised first.
const std::array<const juce::String*, 8> allIDs { &noiseID, &toneID, &mixID, &freqID, &widthID, &peakID, &inputID, &outputID };

// Filled by position in the case tables, so the order of the fields matters: { {}, 0u, true, {} }
// keeps the right magic, claims a length of 0, writes the terminator and adds no trailer. A
// default BlockShape gives a well-formed block.
struct BlockShape
{
    // When empty, makeBlock writes 0x21324356, which is the bytes "VC2!" once stored with the
    // lowest byte first.
    std::optional<juce::uint32> magic;
    // A value here changes only what the header claims; the whole text is still written after it.
    std::optional<juce::uint32> length; // the true text length when empty
    bool terminator = true;
    juce::String trailer; // bytes after the terminator
};

/** A saved-state block around the given XML text, with its header fields open to corruption. */
juce::MemoryBlock makeBlock (const juce::String& xml, const BlockShape& shape = {})
{
    // Counts bytes, not characters, and leaves out the terminating zero, as the header's length
    // does.
    const auto textLength = static_cast<juce::uint32> (xml.getNumBytesAsUTF8());
    juce::MemoryOutputStream out;
    // writeInt stores the lowest byte first on every machine, so the block has the same bytes
    // wherever the test runs.
    out.writeInt (static_cast<int> (shape.magic.value_or (0x21324356)));
    out.writeInt (static_cast<int> (shape.length.value_or (textLength)));
    out.write (xml.toRawUTF8(), textLength);

    if (shape.terminator)
        out.writeByte (0);

    // Without a terminator the trailer follows the text directly, and then only the header's
    // length tells where the text ends.
    out.write (shape.trailer.toRawUTF8(), shape.trailer.getNumBytesAsUTF8());
    return out.getMemoryBlock();
}

/** The XML text of a saved block, checked against its header on the way. */
juce::String textOf (const juce::MemoryBlock& block)
{
    // 9 is the 8 header bytes plus the terminator. This is an EXPECT because the fatal ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_GT (block.getSize(), 9u);
    // The text is found by position alone: skip 8 bytes at the front, drop one at the end. The
    // length field is not read here; DefaultBlockLayout compares it with the block's size.
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (block.getSize()) - 9);
}

// rootAttributes goes straight after the tag name, so it must bring its own leading space, as in
// R"( version="3")". The root tag can be changed to test other spellings, and the end tag follows
// it.
juce::String documentWith (const juce::String& children, const juce::String& rootTag = "PARAMETERS", const juce::String& rootAttributes = {})
{
    return declaration + "<" + rootTag + rootAttributes + ">" + children + "</" + rootTag + ">";
}

/** Unknown elements nested the given number of levels deep: two tags a level. */
juce::String nested (int levels)
{
    // Adds exactly one element a level, which the cases at the 256-element limit count on: nested
    // (2) is <X><X></X></X>.
    return juce::String::repeatedString ("<X>", levels) + juce::String::repeatedString ("</X>", levels);
}

// Goes through a real save, so what the tests compare is what a host would store, not the
// processor's state in memory.
juce::String savedText (LiftoraAudioProcessor& processor)
{
    return textOf (save (processor));
}
} // namespace

TEST (State, DefaultBlockLayout)
{
    LiftoraAudioProcessor processor;

    // A host may hand in a block that already holds something: it must be replaced, not appended to.
    juce::MemoryBlock block;
    block.fillWith (0xab);
    // The block goes in 4096 bytes long. If the state were appended, the magic would not be at
    // byte 0, and if the old size were kept, the length check would fail.
    block.setSize (4096, true);
    processor.getStateInformation (block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();
    // Fatal, because the lines below read bytes up to size - 1, and size - 9 would wrap round to a
    // huge unsigned number in a shorter block.
    ASSERT_GT (size, 9u);

    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    // The stored length covers the text only: neither the 8 header bytes nor the terminator.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), size - 9);
    EXPECT_EQ (bytes[size - 1], 0);
    // No zero may stand inside the text, or a reader that stops at the first zero would see a
    // shorter document than one that trusts the length.
    EXPECT_EQ (std::memchr (bytes + 8, 0, size - 9), nullptr);
    EXPECT_EQ (textOf (block), defaultDocument);
}

TEST (State, SavingTwiceWithoutChangeGivesIdenticalBytes)
{
    LiftoraAudioProcessor processor;
    // Comparing two saves of one processor shows that saving does not itself alter what the next
    // save writes.
    EXPECT_EQ (save (processor), save (processor));

    setAwayFromDefaults (processor);
    const auto first = save (processor);
    EXPECT_EQ (first, save (processor));
    // Makes sure the second comparison was not made on the defaults again, which would prove
    // nothing new.
    EXPECT_NE (textOf (first), defaultDocument);
}

// Parameters are floats but are written as doubles. The float nearest 1.1 is 1.10000002384..., and
// the text shows that to 16 significant digits, while -20.5 is exact in binary and stays short.
// Rounding to "1.1" would change the saved bytes.
TEST (State, ValueTextShowsTheWidenedFloat)
{
    LiftoraAudioProcessor processor;
    setParameter (processor, widthID, 1.1f);
    setParameter (processor, noiseID, -20.5f);

    const auto text = savedText (processor);
    EXPECT_TRUE (text.contains (R"(<PARAM id="width" value="1.100000023841858"/>)")) << text;
    EXPECT_TRUE (text.contains (R"(<PARAM id="noise" value="-20.5"/>)")) << text;
}

TEST (State, RestoreIntoAnotherProcessorGivesEqualParametersAndEngine)
{
    LiftoraAudioProcessor source;
    setAwayFromDefaults (source);
    const auto block = save (source);

    LiftoraAudioProcessor target;
    // Prepared before the restore, so the restored values have to reach an engine that is already
    // set up.
    target.prepareToPlay (48000.0, 256);
    restore (target, block);

    for (const auto* id : allIDs)
        EXPECT_EQ (parameterValue (target, *id), parameterValue (source, *id)) << *id;

    // An empty string means no difference. The parameters were compared above; this checks that
    // the engine's own copy of the settings followed them.
    EXPECT_EQ (engineMismatches (target, source), "");

    // Byte equality also covers the order of the children and the spelling of the values, which
    // the parameter checks cannot see.
    EXPECT_EQ (save (target), block);
}

TEST (State, RejectedBlocksLeaveTheStateUntouched)
{
    // Each document would change every parameter if it were accepted.
    const auto valid = defaultDocument;
    // Used to place the cut in the length cases: the end tag </PARAMETERS> is 13 bytes, so
    // validLength - 13 stops just before it and validLength - 3 stops inside it.
    const auto validLength = static_cast<juce::uint32> (valid.getNumBytesAsUTF8());

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    // The header still claims the full text, but the block ends right after it.
    const auto headerOnly = [&]
    {
        auto block = makeBlock (valid);
        block.setSize (8);
        return block;
    }();

    // Overwrites bytes inside the text without changing the block's size or header. The offset is
    // counted from the start of the text and comes from indexOf, which counts characters; that
    // equals bytes here because the document is pure ASCII.
    const auto withBytes = [&] (int offset, std::initializer_list<juce::uint8> replacement)
    {
        auto block = makeBlock (valid);
        block.copyFrom (replacement.begin(), 8 + offset, replacement.size());
        return block;
    };
    // The position of the "5" in mix's value. The longest replacement is four bytes and so covers
    // exactly "50.0", leaving the quote after it in place: the encoding is then the only thing
    // wrong.
    const auto mixValue = valid.indexOf ("50.0");

    juce::String manyAttributes;

    // Gives a0 to a256, one more than 256. The names differ, so the element is not refused for
    // repeating an attribute.
    for (int i = 0; i < 257; ++i)
        manyAttributes << " a" << i << "=\"1\"";

    // The counts sit right at the limit. The default document has 9 elements, the root and 8
    // children, so nested (248) makes 257, as do nested (247) and one <X/>. With one PARAM, 1 + 1
    // + 254 is 256, but the 7 parameters not named would bring the next save to 263. Among the
    // bytes, 0xc0 0xb5 is a two-byte spelling of "5", 0xed 0xa0 0x80 is U+D800 and 0xf4 0x90 0x80
    // 0x80 is U+110000. A value tree reads base64:value as a binary property called value, hence a
    // duplicate.
    const Case cases[] = {
        { "empty block", {} },
        { "header only", headerOnly },
        { "wrong magic", makeBlock (valid, { 0x21324357u, {}, true, {} }) },
        { "magic byte-swapped", makeBlock (valid, { 0x56433221u, {}, true, {} }) },
        { "length zero", makeBlock (valid, { {}, 0u, true, {} }) },
        { "length negative", makeBlock (valid, { {}, 0xffffffffu, true, {} }) },
        { "length most negative", makeBlock (valid, { {}, 0x80000000u, true, {} }) },
        { "length cuts the text short", makeBlock (valid, { {}, validLength / 2, true, {} }) },
        { "length ends before the root's end tag", makeBlock (valid, { {}, validLength - 13, true, {} }) },
        { "text starts with a zero byte", withBytes (0, { 0 }) },
        { "zero byte inside the text", withBytes (valid.indexOf ("<PARAM id=\"peak\""), { 0 }) },
        // Text that is not UTF-8 (the parser could read past its end)
        { "byte that never starts a character", withBytes (mixValue, { 0xff }) },
        { "lead byte without its continuation", withBytes (mixValue, { 0xe2, 0x82 }) },
        { "continuation byte alone", withBytes (mixValue, { 0x80 }) },
        { "overlong form", withBytes (mixValue, { 0xc0, 0xb5 }) },
        { "surrogate", withBytes (mixValue, { 0xed, 0xa0, 0x80 }) },
        { "above U+10FFFF", withBytes (mixValue, { 0xf4, 0x90, 0x80, 0x80 }) },
        // Where expat, stopped at the root's end tag, never looks
        { "byte that never starts a character, after the root's end tag", [&]
            {
                // The extra space makes room for the bad byte inside the length the header claims;
                // makeBlock measures the text with it.
                auto block = makeBlock (valid + " ");
                // Index 8 + validLength is that space, the first byte after the root's end tag.
                block[8 + validLength] = '\xff';
                return block;
            }() },
        { "not XML", makeBlock ("VC2! PARAMETERS") },
        { "unclosed root", makeBlock (valid.dropLastCharacters (13)) },
        { "other root tag", makeBlock (valid.replace ("PARAMETERS", "PARAMS")) },
        { "attribute given twice", makeBlock (valid.replace (R"(value="50.0")", R"(value="50.0" value="10.0")")) },
        { "attribute given twice, once as base64", makeBlock (valid.replace (R"(value="50.0")", R"(value="10.0" base64:value=")" + juce::MemoryBlock ("1", 1).toBase64Encoding() + "\"")) },
        { "attribute given twice deeper down", makeBlock (valid.replace ("</PARAMETERS>", R"(<EXTRA><MORE a="1" a="2"/></EXTRA></PARAMETERS>)")) },
        { "document type declared", makeBlock (valid.replace ("<PARAMETERS>", "<!DOCTYPE PARAMETERS><PARAMETERS>")) },
        { "processing instruction in an attribute", makeBlock (valid.replace (R"(value="50.0")", R"(value="50.0" note="<?")")) },
        { "more than 256 elements", makeBlock (valid.replace ("</PARAMETERS>", nested (248) + "</PARAMETERS>")) },
        { "more than 256 elements, the last one empty", makeBlock (valid.replace ("</PARAMETERS>", nested (247) + "<X/></PARAMETERS>")) },
        // Restoring adds an element for each parameter not named: the block saved afterwards would not restore.
        { "256 elements naming one parameter", makeBlock (documentWith (R"(<PARAM id="mix" value="10.0"/>)" + nested (254))) },
        { "more than 256 attributes on an empty element", makeBlock (valid.replace ("</PARAMETERS>", "<X" + manyAttributes + "/></PARAMETERS>")) },
        { "child tag as root", makeBlock (declaration + R"(<PARAM id="mix" value="10.0"/>)") },
        { "length ends inside the root's end tag", makeBlock (valid, { {}, validLength - 3, true, {} }) },
        // Not XML, though a lenient parser would take them
        { "end tag of another element", makeBlock (valid.replace ("</PARAMETERS>", "</PARAM>")) },
        { "attribute value without quotes", makeBlock (valid.replace (R"(value="50.0")", R"(value=10.0)")) },
        { "raw control character", makeBlock (valid.replace (R"(value="50.0")", "value=\"10.0\" note=\"\x01\"")) },
        { "character reference to a character beyond Unicode", makeBlock (valid.replace (R"(value="50.0")", R"(value="10.0" note="&#x110000;")")) },
        { "character reference with a capital X", makeBlock (valid.replace (R"(value="50.0")", R"(value="10.0" note="&#X41;")")) },
        { "entity the document does not define", makeBlock (valid.replace (R"(value="50.0")", R"(value="10.0" note="&nbsp;")")) },
    };

    for (const auto& c : cases)
    {
        // A new processor for each case, so a block wrongly accepted cannot change the starting
        // point of the next one.
        LiftoraAudioProcessor processor;
        // The documents hold the defaults, so accepting one would go unnoticed on a processor that
        // still had them.
        setAwayFromDefaults (processor);
        const auto before = save (processor);

        restore (processor, c.block);

        EXPECT_EQ (save (processor), before) << c.name;
        // 25 is the value set by setAwayFromDefaults. Checking the parameter itself catches a
        // change that the saved text might not show.
        EXPECT_EQ (parameterValue (processor, mixID), 25.0f) << c.name;
    }

    // No bytes at all, as a host may pass them.
    LiftoraAudioProcessor processor;
    const auto before = save (processor);
    processor.setStateInformation (nullptr, 0);
    // A real pointer with a negative size: the size has to be checked as a signed number, since as
    // an unsigned one it would be enormous.
    processor.setStateInformation (valid.toRawUTF8(), -1);
    EXPECT_EQ (save (processor), before);
}

TEST (State, CharacterReferencesCutShortOrOutOfRangeAreRefused)
{
    // A reference cut short by the end of the text, a quote or a '<', in an attribute value and
    // in text, and references to no character; each document would set mix if it were accepted.
    const juce::String inAttribute = declaration + R"(<PARAMETERS><PARAM id="mix" value="10.0" note=")";
    // Leaves EXTRA open, as the string above leaves the quote open; each case adds a reference and
    // then whatever should follow it.
    const juce::String inText = declaration + R"(<PARAMETERS><PARAM id="mix" value="10.0"/><EXTRA>)";

    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;

    // Hexadecimal and decimal references, each with no digit, one digit and two digits before the
    // text breaks off. With six endings apiece they give 36 cases.
    for (const juce::String reference : { "&#x", "&#x4", "&#x41", "&#", "&#6", "&#65" })
    {
        // makeBlock puts the terminator straight after the reference, so reading on for a digit or
        // a semicolon would leave the text.
        cases.push_back ({ "attribute, end of text: " + reference, makeBlock (inAttribute + reference) });
        // Apart from the reference without its semicolon this document is well formed, so nothing
        // else can be the reason for refusing it.
        cases.push_back ({ "attribute, quote: " + reference, makeBlock (inAttribute + reference + R"("/></PARAMETERS>)") });
        cases.push_back ({ "attribute, '<': " + reference, makeBlock (inAttribute + reference + R"(<"/></PARAMETERS>)") });
        cases.push_back ({ "text, end of text: " + reference, makeBlock (inText + reference) });
        // A quote is ordinary text outside an attribute, so here too the reference alone is at
        // fault.
        cases.push_back ({ "text, quote: " + reference, makeBlock (inText + reference + R"("</EXTRA></PARAMETERS>)") });
        // The '<' that cuts the reference short is the one that opens </EXTRA>.
        cases.push_back ({ "text, '<': " + reference, makeBlock (inText + reference + "</EXTRA></PARAMETERS>") });
    }

    // Forty hexadecimal digits are 160 bits, more than a 64-bit integer holds. A reader that let
    // the number wrap could end up with a valid character.
    const auto manyDigits = juce::String::repeatedString ("f", 40);

    // 0x110000 and 1114112 are the same number, the first one past the last Unicode character
    // U+10FFFF. Zero is refused as well, though other control characters are accepted in the next
    // test.
    const juce::String outOfRange[] = { "&#x110000;", "&#1114112;", "&#x" + manyDigits + ";", "&#" + juce::String::repeatedString ("9", 40) + ";", "&#0;" };

    for (const auto& reference : outOfRange)
    {
        cases.push_back ({ "attribute: " + reference, makeBlock (inAttribute + reference + R"("/></PARAMETERS>)") });
        cases.push_back ({ "text: " + reference, makeBlock (inText + reference + "</EXTRA></PARAMETERS>") });
    }

    // Found by fuzzing: the text ends in "&#x" at a zero byte.
    juce::MemoryBlock found;
    found.fromBase64Encoding ("VkMyIUkBABAgPFBBUkFNRVRFPlBBUlJTPjxQQVJBTSRpZD1BUkFNRVQ3JiN4AANFVEUmIy4wAA==");
    cases.push_back ({ "fuzzer's block", found });

    for (const auto& [name, block] : cases)
    {
        LiftoraAudioProcessor processor;
        setAwayFromDefaults (processor);
        const auto before = save (processor);

        restore (processor, block);

        EXPECT_EQ (save (processor), before) << name;
    }
}

TEST (State, CharactersXmlCannotHoldComeBackFromASave)
{
    // JUCE's writer gives control characters, surrogates and U+FFFF as references that XML does
    // not allow. A block saved after restoring them must restore them again, exactly.
    const auto privateUse = juce::String (juce::CharPointer_UTF8 ("\xf3\xb0\x80\x80\xf3\xb0\x80\x81"));
    // The two characters 983040 and 983041 come twice, first as references and then as raw UTF-8,
    // so both ways of writing them must lead to the same saved text.
    const auto document = documentWith (R"(<PARAM id="mix" value="10.0" note="a&#1;b&#x1F;&#9;&#xFFFE;&#65535;&#xD800;&#983040;&#983041;)" + privateUse + R"(&#11;"/>)");

    LiftoraAudioProcessor processor;
    restore (processor, makeBlock (document));
    // Shows that the document was accepted; otherwise mix would still be at its default of 50.
    EXPECT_EQ (parameterValue (processor, mixID), 10.0f);

    const auto saved = save (processor);
    // The writer uses decimal references throughout, so &#x1F; comes back as &#31;, &#xFFFE; as
    // &#65534; and &#xD800; as &#55296;. The raw pair comes back as references too.
    EXPECT_TRUE (textOf (saved).contains (R"( note="a&#1;b&#31;&#9;&#65534;&#65535;&#55296;&#983040;&#983041;&#983040;&#983041;&#11;")")) << textOf (saved);

    LiftoraAudioProcessor second;
    restore (second, saved);
    EXPECT_EQ (save (second), saved);
}

TEST (State, AcceptedBlockShapes)
{
    const auto document = documentWith (R"(<PARAM id="mix" value="10.0"/>)");
    // The true length, from which the cases build claims that reach past the data.
    const auto length = static_cast<juce::uint32> (document.getNumBytesAsUTF8());

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    // Every document sets mix to 10, away from its default of 50, so acceptance shows in the
    // parameter. A length beyond the data, up to the largest positive int, is held to the bytes
    // present. The 256-element case is 1 root, 8 parameters and nested (247); with every parameter
    // named, restoring adds nothing and it stays within the limit. The 600 tags inside the comment
    // do not count as elements.
    const Case cases[] = {
        { "as saved", makeBlock (document) },
        { "terminator missing", makeBlock (document, { {}, {}, false, {} }) },
        { "length beyond the data", makeBlock (document, { {}, length + 100, true, {} }) },
        { "length beyond the data, no terminator", makeBlock (document, { {}, 0x7fffffffu, false, {} }) },
        { "elements nested 100 deep", makeBlock (documentWith (R"(<PARAM id="mix" value="10.0"/>)" + nested (100))) },
        { "bytes after the terminator", makeBlock (document, { {}, {}, true, "<garbage" }) },
        { "256 elements, every parameter named", makeBlock (documentWith (R"(<PARAM id="mix" value="10.0"/><PARAM id="noise" value="-6.0"/><PARAM id="tone" value="0.0"/><PARAM id="freq" value="800.0"/><PARAM id="width" value="1.0"/><PARAM id="peak" value="0.0"/><PARAM id="input" value="0.0"/><PARAM id="output" value="0.0"/>)" + nested (247))) },
        { "white space before the declaration", makeBlock (" \r\n\t" + document) },
        { "text after the root's end tag", makeBlock (document + "<junk") },
        { "processing instruction inside the root", makeBlock (documentWith (R"(<?note?>text<PARAM id="mix" value="10.0"/>)")) },
        { "comment holding many tags", makeBlock (documentWith (R"(<PARAM id="mix" value="10.0"/><!--)" + nested (300) + "-->")) },
        { "length stops before trailing bytes", makeBlock (document, { {}, {}, false, "</PARAMETERS>junk" }) },
        { "character references", makeBlock (documentWith (R"(<PARAM id="mix" value="10.0" note="&#x41;&#x1f600;&#65;&amp;&#x000000000041;"/>)")) },
    };

    for (const auto& c : cases)
    {
        LiftoraAudioProcessor processor;
        restore (processor, c.block);
        EXPECT_EQ (parameterValue (processor, mixID), 10.0f) << c.name;
    }
}

TEST (State, RootTagInOtherLetterCaseIsAcceptedAndKept)
{
    for (const juce::String tag : { "parameters", "Parameters", "pArAmEtErS" })
    {
        LiftoraAudioProcessor processor;
        restore (processor, makeBlock (documentWith (R"(<PARAM id="mix" value="10.0"/>)", tag)));

        EXPECT_EQ (parameterValue (processor, mixID), 10.0f) << tag;
        const auto text = savedText (processor);
        // The parameters not named were appended to the same root, so the restored spelling has to
        // survive that as well.
        EXPECT_TRUE (text.startsWith (declaration + "<" + tag + ">")) << text;
        EXPECT_TRUE (text.endsWith ("</" + tag + ">")) << text;

        // The tree's type is now the restored spelling; the usual one is still accepted.
        restore (processor, makeBlock (documentWith (R"(<PARAM id="mix" value="20.0"/>)")));
        EXPECT_EQ (parameterValue (processor, mixID), 20.0f) << tag;
    }
}

TEST (State, ValuesAreReadClampedAndSnapped)
{
    struct Case
    {
        const juce::String* id;
        const char* attributes; // after the id
        float expected;
        // The text in the input survives when the value needed no correction, and is rewritten
        // from the parameter when it did.
        const char* savedValue; // the "value" text the next save writes
    };

    // "1e3" is within range and stays as typed, while "30" for output is clamped to 24 and written
    // "24.0". A word reads as 0, which freq then clamps to its minimum of 20. An empty value also
    // reads as 0, which noise accepts, so the empty text stays.
    const Case cases[] = {
        { &mixID, "", 50.0f, "50.0" }, // no value: the default
        { &freqID, "", 800.0f, "800.0" },
        { &mixID, R"( value="50")", 50.0f, "50" }, // taken as it is: the text is kept
        { &noiseID, R"( value=" -7.5dB")", -7.5f, " -7.5dB" },
        { &freqID, R"( value="1e3")", 1000.0f, "1e3" },
        { &outputID, R"( value="30")", 24.0f, "24.0" }, // clamped, written back clamped
        { &inputID, R"( value="-1000")", -24.0f, "-24.0" },
        { &freqID, R"( value="5")", 20.0f, "20.0" },
        { &freqID, R"( value="1e999")", 20000.0f, "20000.0" },
        { &freqID, R"( value="1.5e999000023841856")", 20000.0f, "20000.0" }, // an exponent past any int
        { &mixID, R"( value="5e-0000999000023841856")", 0.0f, "5e-0000999999" },
        { &widthID, R"( value="-inf")", 0.1f, "0.1000000014901161" },
        { &toneID, R"( value="1.4")", 1.0f, "1.0" }, // snapped to the step
        { &freqID, R"( value="800.6")", 801.0f, "801.0" },
        { &freqID, R"( value="loud")", 20.0f, "20.0" }, // no number reads as 0
        { &noiseID, R"( value="")", 0.0f, "" },
        { &freqID, R"( value="nan")", 20.0f, "20.0" }, // not a number either
        { &mixID, R"( value="NaN")", 0.0f, "0.0" },
    };

    for (const auto& c : cases)
    {
        LiftoraAudioProcessor processor;
        // Needed for the cases without a value: mix starts at 25, so finding 50 shows that the
        // default was applied and not that the parameter was left alone.
        setAwayFromDefaults (processor);
        const auto child = "<PARAM id=\"" + *c.id + "\"" + c.attributes + "/>";
        restore (processor, makeBlock (documentWith (child)));

        EXPECT_EQ (parameterValue (processor, *c.id), c.expected) << child;

        // Matches the whole element, so it also checks that nothing was added to it and that id
        // comes before value.
        const auto saved = "<PARAM id=\"" + *c.id + "\" value=\"" + c.savedValue + "\"/>";
        const auto text = savedText (processor);
        EXPECT_TRUE (text.contains (saved)) << child << " -> " << text;
    }
}

TEST (State, ChildWithoutValueIsWrittenWithTheDefault)
{
    LiftoraAudioProcessor processor;
    setAwayFromDefaults (processor);
    restore (processor, makeBlock (documentWith (R"(<PARAM id="mix"/>)")));

    EXPECT_EQ (parameterValue (processor, mixID), 50.0f);
    // The child gains a value attribute although the document gave it none.
    EXPECT_TRUE (savedText (processor).contains (R"(<PARAM id="mix" value="50.0"/>)"));
}

TEST (State, LaterDuplicateWinsAndEarlierIsKept)
{
    LiftoraAudioProcessor processor;
    // Both children name mix and are applied in document order, 10 and then 70.
    restore (processor, makeBlock (documentWith (R"(<PARAM id="mix" value="10.0"/><PARAM id="mix" value="70.0"/>)")));
    EXPECT_EQ (parameterValue (processor, mixID), 70.0f);

    // The earlier child no longer belongs to the parameter: later changes go to the later one.
    setParameter (processor, mixID, 80.0f);
    const auto text = savedText (processor);
    EXPECT_TRUE (text.contains (R"(<PARAM id="mix" value="10.0"/><PARAM id="mix" value="80.0"/>)")) << text;
}

TEST (State, PartialDocumentKeepsOtherValuesAndAppendsTheirChildren)
{
    LiftoraAudioProcessor processor;
    setAwayFromDefaults (processor);
    restore (processor, makeBlock (documentWith (R"(<PARAM id="tone" value="1.0"/><PARAM id="freq" value="300.0"/>)")));

    EXPECT_EQ (parameterValue (processor, toneID), 1.0f);
    EXPECT_EQ (parameterValue (processor, freqID), 300.0f);
    // From here on the values are those of setAwayFromDefaults: a parameter the document does not
    // name keeps its value and does not fall back to its default.
    EXPECT_EQ (parameterValue (processor, noiseID), -12.0f);
    EXPECT_EQ (parameterValue (processor, mixID), 25.0f);
    EXPECT_EQ (parameterValue (processor, widthID), 2.0f);
    EXPECT_EQ (parameterValue (processor, peakID), 6.0f);
    EXPECT_EQ (parameterValue (processor, inputID), -3.0f);
    EXPECT_EQ (parameterValue (processor, outputID), 4.0f);
    EXPECT_EQ (processor.engine.noiseDb, -12.0f);

    // The two named children keep the document's order, tone before freq. The six others follow in
    // alphabetical order of their IDs with their current values.
    EXPECT_EQ (savedText (processor),
        documentWith (R"(<PARAM id="tone" value="1.0"/>)"
                      R"(<PARAM id="freq" value="300.0"/>)"
                      R"(<PARAM id="input" value="-3.0"/>)"
                      R"(<PARAM id="mix" value="25.0"/>)"
                      R"(<PARAM id="noise" value="-12.0"/>)"
                      R"(<PARAM id="output" value="4.0"/>)"
                      R"(<PARAM id="peak" value="6.0"/>)"
                      R"(<PARAM id="width" value="2.0"/>)"));

    // An empty root keeps every value and lists all children in ID order again.
    restore (processor, makeBlock (declaration + "<PARAMETERS/>"));
    // The children from the first restore are gone with the old root, so all eight are added anew
    // and tone moves from first place to its alphabetical one.
    EXPECT_EQ (savedText (processor),
        documentWith (R"(<PARAM id="freq" value="300.0"/>)"
                      R"(<PARAM id="input" value="-3.0"/>)"
                      R"(<PARAM id="mix" value="25.0"/>)"
                      R"(<PARAM id="noise" value="-12.0"/>)"
                      R"(<PARAM id="output" value="4.0"/>)"
                      R"(<PARAM id="peak" value="6.0"/>)"
                      R"(<PARAM id="tone" value="1.0"/>)"
                      R"(<PARAM id="width" value="2.0"/>)"));
}

TEST (State, UnknownContentIsCarriedThroughASave)
{
    // Characters of two, three and four bytes in UTF-8, the last being U+10FFFF, the highest there
    // is. As references they are 233, 8364, 119070 and 1114111.
    const auto unicode = juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e\xf4\x8f\xbf\xbf"));
    // Covers an element with a child of its own, a value placed before its id, an extra attribute,
    // a tag other than PARAM, an ID no parameter has, and an attribute on the root.
    const auto document = documentWith ("<EXTRA note=\"a &amp; b\" name=\"" + unicode + R"("><DEEP level="2"/></EXTRA>)"
                                                                                        R"(<PARAM value="10.0" id="mix" colour="red"/>)"
                                                                                        R"(<KNOB id="tone" value="2.0"/>)"
                                                                                        R"(<PARAM id="nothing" value="1.0"/>)",
        "PARAMETERS",
        R"( version="3")");
    LiftoraAudioProcessor processor;
    restore (processor, makeBlock (document));

    EXPECT_EQ (parameterValue (processor, mixID), 10.0f);
    EXPECT_EQ (parameterValue (processor, toneID), 2.0f); // a child names its parameter whatever its tag

    // The writer gives characters beyond ASCII as character references.
    const auto text = savedText (processor);
    // Checks only the beginning: after the carried children comes freq, the first parameter in ID
    // order that the document did not name. mix and tone are not added again, since children
    // already name them.
    EXPECT_TRUE (text.startsWith (declaration + R"(<PARAMETERS version="3"><EXTRA note="a &amp; b" name="&#233;&#8364;&#119070;&#1114111;"><DEEP level="2"/></EXTRA>)"
                                                R"(<PARAM value="10.0" id="mix" colour="red"/>)"
                                                R"(<KNOB id="tone" value="2.0"/>)"
                                                R"(<PARAM id="nothing" value="1.0"/>)"
                                                R"(<PARAM id="freq" value="800.0"/>)"))
        << text;

    // What was carried through comes back the same from its own save.
    LiftoraAudioProcessor second;
    restore (second, save (processor));
    // The first save turned raw characters into references; a second round must change nothing
    // more.
    EXPECT_EQ (save (second), save (processor));
}
