// SPDX-License-Identifier: GPL-3.0-or-later
#include "Recipe.h"

#include "FileNames.h"
#include "Text.h"
#include "Utf8.h"

#include <cmath>
#include <cstring>
#include <set>

namespace
{
// The four are the recipe object, its list of risers, one riser, and that riser's tempos, settings
// or curves.
constexpr int deepestNesting = 16; // a recipe needs four levels

// The fields a recipe and each of its risers may hold.
constexpr const char* recipeFields[] { "sampleRate", "channels", "risers" };
// A field that RiserReader reads must be listed here too, or unknownField() refuses the riser
// before the field is reached. That includes the level fields named by LevelTarget::kinds().
constexpr const char* riserFields[] { "name", "bars", "tempos", "beatsPerBar", "seed", "plugin", "preset", "settings", "curves", "peak", "truePeak", "loudness", "format", "bits" };

// The first key of an object that is not among the known fields, and those fields as a message lists them.
template <size_t numFields>
std::optional<std::string> unknownField (const nlohmann::json& object, const char* const (&known)[numFields])
{
    // nlohmann's default object keeps its keys sorted, so with several unknown fields the one
    // reported is the first in key order, not in the file's order.
    for (const auto& item : object.items())
        if (std::find_if (std::begin (known), std::end (known), [&item] (const char* field) { return item.key() == field; }) == std::end (known))
            return item.key();
    return std::nullopt;
}

template <size_t numFields>
juce::String fieldList (const char* const (&known)[numFields])
{
    return "known: " + juce::StringArray (known, static_cast<int> (numFields)).joinIntoString (", ");
}

using json = nlohmann::json;

// Builds the document from the parser's events, refusing what a lenient reader lets pass: a key
// given twice (the later would silently win), and nesting deep enough to exhaust the stack.
class StrictBuilder final : public nlohmann::json_sax<json>
{
public:
    StrictBuilder() = default; // NOLINT(bugprone-exception-escape): an empty document allocates nothing
    // open_ points into this object's own document; a copy would go on writing into the
    // original's.
    StrictBuilder (const StrictBuilder&) = delete;
    StrictBuilder& operator= (const StrictBuilder&) = delete;

    json document;
    std::string problem;

    bool null() override { return value (nullptr); }
    bool boolean (bool b) override { return value (b); }
    bool number_integer (number_integer_t n) override { return value (n); }
    bool number_unsigned (number_unsigned_t n) override { return value (n); }
    bool number_float (number_float_t n, const string_t&) override { return value (n); }
    bool string (string_t& s) override { return value (std::move (s)); }
    // The interface demands this handler, though JSON text has no binary values.
    bool binary (binary_t&) override { return refuse ("binary data is not JSON"); }

    bool start_object (std::size_t) override { return open (json::object()); }
    bool start_array (std::size_t) override { return open (json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // Keys arrive only inside an object, so the innermost open container is that object. In {"a":
    // 1, "a": 2} the value 1 is already stored under "a" when the second "a" arrives, so
    // contains() finds it. Returning false stops the parser.
    bool key (string_t& name) override
    {
        if (open_.back()->contains (name))
            return refuse ("the key \"" + shortened (textFromUtf8 (name)).toStdString() + "\" is given twice in one object");
        // Held until the value arrives. When that value is itself an object, place() has stored it
        // under this key before the inner keys overwrite pendingKey.
        pendingKey = name;
        return true;
    }

    bool parse_error (std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without its tag
        const std::string what = error.what();
        // The 2 steps over the bracket and the space after it; a message without a tag is kept
        // whole.
        const auto tagEnd = what.find ("] ");
        problem = tagEnd == std::string::npos ? what : what.substr (tagEnd + 2);
        // What the parser last read can be the rest of the file: quoted, it is cut.
        const std::string lastRead = "; last read: '";
        // The closing quote is taken off before shortening and put back afterwards, so that a text
        // that was cut still ends in a quote.
        if (const auto quoted = problem.find (lastRead); quoted != std::string::npos)
        {
            const auto start = quoted + lastRead.size();
            auto value = problem.substr (start);
            if (! value.empty() && value.back() == '\'')
                value.pop_back();
            problem = problem.substr (0, start) + shortened (textFromUtf8 (value)).toStdString() + "'";
        }
        return false;
    }

private:
    // Keeps the reason and returns false, which every handler passes on to the parser to end the
    // parse; parseStrictJson() then reports the reason.
    bool refuse (const std::string& message)
    {
        problem = message;
        return false;
    }

    // Stores an item where the parse now stands: as the root when nothing is open, at the end of
    // an open array, or under pendingKey in an open object. It returns the stored item's address,
    // which open() needs for the next level down.
    json* place (json&& item)
    {
        if (open_.empty())
        {
            document = std::move (item);
            return &document;
        }
        auto& container = *open_.back();
        if (container.is_array())
        {
            // Growing the array may move its elements, but none of them is on the stack then: an
            // element that is a container is closed before its next sibling arrives. The pointers
            // in open_ therefore stay good.
            container.push_back (std::move (item));
            return &container.back();
        }
        return &(container[pendingKey] = std::move (item));
    }

    template <typename Value>
    bool value (Value&& v)
    {
        // A plain value is stored but never put on the stack, as nothing can be placed inside it.
        place (json (std::forward<Value> (v)));
        return true;
    }

    bool open (json&& container)
    {
        // Checked before the new container is added: with 16 open, the seventeenth is refused,
        // while the sixteenth was still let in.
        if (static_cast<int> (open_.size()) >= deepestNesting)
            return refuse ("nested more than " + std::to_string (deepestNesting) + " levels deep");
        open_.push_back (place (std::move (container)));
        return true;
    }

    bool close()
    {
        // Only the pointer goes; the finished container already sits in document.
        open_.pop_back();
        return true;
    }

    // The path from the root to the innermost open container, as pointers into document that own
    // nothing.
    std::vector<json*> open_;
    std::string pendingKey;
};

// A value as a message quotes it: on one line, cut when long. Bytes that are not UTF-8 are
// replaced, since dump() would otherwise throw on them.
juce::String text (const json& value)
{
    return shortened (juce::String::fromUTF8 (value.dump (-1, ' ', false, json::error_handler_t::replace).c_str()));
}

juce::String fromUtf8 (const std::string& s)
{
    return textFromUtf8 (s);
}

// "peak, truePeak or loudness"
juce::String targetFields()
{
    juce::StringArray fields;
    for (const auto& kind : LevelTarget::kinds())
        fields.add (kind.field);
    // Joins all but the last field with commas, then sets the last one apart with "or".
    return fields.joinIntoString (", ", 0, fields.size() - 1) + " or " + fields[fields.size() - 1];
}

// Reads the fields of one riser; every message names the riser and the field at fault.
class RiserReader
{
public:
    // Keeps only a reference to the riser, which must outlive the reader. The index counts from 0
    // but messages count from 1, so index 0 reads "riser 1".
    RiserReader (const json& riser, int index)
        : source (riser),
          where ("riser " + juce::String (index + 1))
    {
    }

    // Stops at the first problem, leaving riser partly filled; parseRecipe() then drops it. The
    // order matters: bars and beatsPerBar come before the tempos whose length they decide, the
    // plug-in before its presets and parameters, the format before its bit depths, and settings
    // and curves before they are compared.
    juce::Result read (PackRiser& riser)
    {
        // The lookups by name below need an object, so this has to come first.
        if (! source.is_object())
            return fail ({}, "expected an object with name, bars and tempos");

        // Refusing unknown names catches a misspelt optional field, which would otherwise leave
        // its default in force without a word.
        if (const auto unknown = unknownField (source, riserFields))
            return fail (shortened (fromUtf8 (*unknown)), "unknown field (" + fieldList (riserFields) + ")");

        // The name first, so that every later message can name the riser.
        if (! source.contains ("name"))
            return fail ("name", "missing");
        if (! source["name"].is_string())
            return fail ("name", "expected a text, got " + text (source["name"]));
        // Checked as the bytes it is, before any of it could be turned into another character.
        const auto& given = source["name"].get_ref<const std::string&>();
        if (auto named = checkNameCharacters (given); named.failed())
            return fail ("name", named.getErrorMessage());
        // Trimmed before the next check, so that its rules hold for the name the files get: " .x"
        // becomes ".x" and is refused for its leading dot.
        riser.name = fromUtf8 (given).trim();
        if (auto named = checkRiserName (riser.name); named.failed())
            return fail ("name", named.getErrorMessage());
        where << " ('" << riser.name << "')";

        if (auto r = number ("bars", true, riser.bars); r.failed())
            return r;
        if (riser.bars <= 0.0)
            return fail ("bars", "must be above 0, got " + numberText (riser.bars));

        // Stands when the field is absent, as number() leaves the value alone then. The seed and
        // the bits below get their defaults the same way.
        double beats = 4.0;
        if (auto r = number ("beatsPerBar", false, beats); r.failed())
            return r;
        if (! Rules::beatsPerBar.accepts (beats))
            return fail ("beatsPerBar", "expected a whole number " + Rules::beatsPerBar.within());
        riser.beatsPerBar = static_cast<int> (beats);

        if (! source.contains ("tempos"))
            return fail ("tempos", "missing");
        const auto& tempos = source["tempos"];
        if (! tempos.is_array() || tempos.empty())
            return fail ("tempos", "expected a list of tempos, e.g. [128, 140]");
        // Bounds this riser alone, before the loop searches the list again for each tempo;
        // parseRecipe() bounds the whole pack.
        if (tempos.size() > static_cast<size_t> (Limits::mostPackFiles))
            return fail ("tempos", "at most " + juce::String (Limits::mostPackFiles) + " tempos");
        for (const auto& tempo : tempos)
        {
            // The type is tested first because get<double>() throws on a text.
            if (! tempo.is_number() || ! Rules::tempo.accepts (tempo.get<double>()))
                return fail ("tempos", "each tempo must be a number " + Rules::tempo.within() + ", got " + text (tempo));
            const auto bpm = tempo.get<double>();
            // Compared as doubles, so 128 and 128.0 count as the same tempo; both would make the
            // same file name.
            if (std::find (riser.tempos.begin(), riser.tempos.end(), bpm) != riser.tempos.end())
                return fail ("tempos", numberText (bpm) + " is listed twice");
            riser.tempos.push_back (bpm);
            // Tested for each tempo, as a slower one makes the same bars last longer: 8 bars of 4
            // beats take 16 seconds at 120 BPM and 32 at 60.
            if (riser.bars * Tempo { bpm, riser.beatsPerBar }.secondsPerBar() > Limits::longestRenderSeconds)
                return fail ("bars", "at " + numberText (bpm) + " BPM the riser would last over " + Rules::durationWords (Limits::longestRenderSeconds));
        }

        double seed = 1.0;
        if (auto r = number ("seed", false, seed); r.failed())
            return r;
        if (! Rules::seed.accepts (seed))
            return fail ("seed", "expected a whole number " + Rules::seed.within());
        riser.seed = static_cast<juce::int64> (seed);

        // The plug-in before its presets and parameters.
        if (source.contains ("plugin"))
        {
            const auto& plugin = source["plugin"];
            // A value that is not a text takes the same way out as an unknown name. Without the
            // field, riser.plugin keeps the value PackRiser gave it, which must not be null: it is
            // dereferenced below.
            riser.plugin = plugin.is_string() ? findPluginKind (fromUtf8 (plugin.get<std::string>())) : nullptr;
            if (riser.plugin == nullptr)
            {
                juce::StringArray known;
                for (const auto& kind : pluginKinds())
                    known.add (juce::String ("\"") + kind.option + "\"");
                return fail ("plugin", "expected " + Rules::choiceWords (known) + ", got " + text (plugin));
            }
        }

        if (source.contains ("preset"))
        {
            const auto& preset = source["preset"];
            // Searched in the chosen plug-in's bank only, so another plug-in's preset is refused
            // even if its name is spelt right.
            riser.preset = preset.is_string() ? riser.plugin->findPreset (fromUtf8 (preset.get<std::string>())) : nullptr;
            // Picks the wording only: for a plug-in other than the default, the message names it
            // and adds the --plugin option to the command that lists its presets.
            const auto ofSync = riser.plugin != &liftoraKind();
            if (riser.preset == nullptr)
                return fail ("preset", "no factory preset " + (ofSync ? "of " + juce::String (riser.plugin->name) + " " : juce::String()) + "is named " + text (preset)
                                           + " (liftora-render " + (ofSync ? "--plugin " + juce::String (riser.plugin->option) + " " : juce::String()) + "--list-presets lists them)");
        }

        // Settings and curves end in the one list riser.automation, settings first; the check for
        // a parameter given in both relies on that order.
        if (auto r = automation ("settings", *riser.plugin, riser.settings, riser.automation, parseSetting); r.failed())
            return r;
        if (auto r = automation ("curves", *riser.plugin, riser.curves, riser.automation, parseCurve); r.failed())
            return r;

        int targets = 0;
        for (const auto& kind : LevelTarget::kinds())
            if (const auto* field = kind.field; source.contains (field))
            {
                // The fields are tried in the order of LevelTarget::kinds(), not the recipe's, so
                // the message names the second one found in that order. With none given,
                // riser.target is left as it was.
                if (++targets > 1)
                    return fail (field, "give one of " + targetFields());
                double target = 0.0;
                if (auto r = number (field, true, target); r.failed())
                    return r;
                if (! Rules::level.accepts (target))
                    return fail (field, "expected a level " + Rules::level.within() + ", got " + numberText (target));
                riser.target = LevelTarget { kind.kind, target };
            }

        if (source.contains ("format"))
        {
            const auto& format = source["format"];
            const auto chosen = format.is_string() ? formatForExtension (fromUtf8 (format.get<std::string>())) : std::nullopt;
            if (! chosen)
                return fail ("format", "unknown format " + text (format) + " (known: " + knownFormats ({}) + ")");
            riser.format = *chosen;
        }

        // The default passes through the same check as a given value, against the depths of the
        // format chosen above.
        double bits = 24.0;
        if (auto r = number ("bits", false, bits); r.failed())
            return r;
        const auto depths = bitDepths (riser.format);
        // Compared in text form, against the same list the message shows.
        if (! depths.contains (numberText (bits)))
            return fail ("bits", "expected " + Rules::choiceWords (depths) + (depths == bitDepths() ? "" : " for this format"));
        riser.bitDepth = static_cast<int> (bits);

        // As settings were added first, an ID that cannot be inserted again is reported against
        // curves.
        std::set<juce::String> automated;
        for (const auto& each : riser.automation)
        {
            if (! automated.insert (each.parameterID).second)
                return fail ("curves." + each.parameterID, "'" + each.parameterID + "' is in settings as well: a parameter takes one value or curve");
            // Only positions given in bars can be compared with the riser's length. The end itself
            // is allowed: in a riser of 8 bars, 8b passes and 8.5b does not.
            for (const auto& point : each.points)
                if (point.inBars && point.position > riser.bars)
                    return fail ("curves." + each.parameterID, "position " + numberText (point.position) + "b is outside the riser's " + numberText (riser.bars) + " bars");
        }

        return juce::Result::ok();
    }

private:
    // An empty field leaves that part out, for faults of the riser as a whole. Otherwise a message
    // reads like "riser 2 ('Rise'), field 'bars': missing".
    juce::Result fail (const juce::String& field, const juce::String& message) const
    {
        return juce::Result::fail (where + (field.isNotEmpty() ? ", field '" + field + "'" : juce::String()) + ": " + message);
    }

    // An absent optional field is a success that leaves value untouched, so callers set their
    // default first. A number written as a text, such as "8", is refused.
    juce::Result number (const char* field, bool required, double& value) const
    {
        if (! source.contains (field))
            return required ? fail (field, "missing") : juce::Result::ok();
        const auto& given = source[field];
        if (! given.is_number() || ! std::isfinite (given.get<double>()))
            return fail (field, "expected a number, got " + text (given));
        value = given.get<double>();
        return juce::Result::ok();
    }

    // An object of parameter ID to text or number, each read as the command line reads it.
    juce::Result automation (const char* field, const PluginKind& plugin, json& kept, std::vector<Automation>& list, juce::Result (*parse) (const juce::String&, Automation&)) const
    {
        // Absent is fine: kept and list stay as they were.
        if (! source.contains (field))
            return juce::Result::ok();
        const auto& given = source[field];
        if (! given.is_object())
            return fail (field, "expected an object of parameter names, e.g. {\"mix\": 100}");

        for (const auto& item : given.items())
        {
            const auto name = juce::String (field) + "." + fromUtf8 (item.key());
            const auto& value = item.value();
            if (! value.is_string() && ! value.is_number())
                return fail (name, "expected a number or text, got " + text (value));
            // A number becomes text so that one parser serves both the recipe and the command
            // line: {"mix": 100} is parsed as "mix=100".
            const auto valueText = value.is_string() ? fromUtf8 (value.get<std::string>()) : numberText (value.get<double>());
            Automation automated;
            // Set before parse() is called, as its arguments carry nothing else that tells whose
            // parameter the ID is.
            automated.plugin = &plugin;
            automated.source = name;
            if (auto r = parse (fromUtf8 (item.key()) + "=" + valueText, automated); r.failed())
                return fail (name, r.getErrorMessage());
            list.push_back (std::move (automated));
        }
        // Kept as the recipe wrote it, and only once each entry has been parsed.
        kept = given;
        return juce::Result::ok();
    }

    const json& source;
    // How messages name the riser: its number at first, with its name added once that has passed
    // its checks.
    juce::String where;
};
} // namespace

juce::String PackRiser::fileNameAt (double bpm) const
{
    // The name "Rise" at 128 BPM with the extension "wav" gives "Rise-128bpm.wav". parseRecipe()
    // compares these names to find risers that would write the same file.
    return name + "-" + numberText (bpm) + "bpm." + formatExtension (format);
}

namespace
{
// The message in refusedCharacter() spells these out by hand, so a change here must be made there
// as well.
constexpr const char* forbiddenInNames = "/\\:*?\"<>|";

juce::Result refusedCharacter (size_t position, const juce::String& what)
{
    return juce::Result::fail (juce::String ("must not hold control characters or any of / \\ : * ? \" < > |: it names files (character ") + juce::String (static_cast<juce::int64> (position))
                               + " is " + what + ")");
}
} // namespace

juce::Result checkNameCharacters (const std::string& utf8)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (utf8.data());
    size_t position = 1;
    // i counts bytes while position counts characters from 1. In "é/" the slash is at byte offset
    // 2, since é takes two bytes, but is reported as character 2.
    for (size_t i = 0; i < utf8.size(); ++position)
    {
        const auto sequence = Utf8::decode (bytes + i, utf8.size() - i);
        if (! sequence)
            return refusedCharacter (position, "not UTF-8");
        const auto c = sequence->codePoint;
        // The control characters below U+0020, DEL with the block up to U+009F, and Unicode's line
        // and paragraph separators.
        const auto control = c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029;
        // The test for ASCII must come before strchr(), which cuts its argument to a char: U+012F
        // would become 0x2F and pass for a slash. A zero would match the list's terminator, but it
        // has already been caught as a control character. Control characters are reported by code,
        // a line feed as U+000A, as they cannot be seen in a message; the others are quoted.
        if (control || (c < 0x80 && std::strchr (forbiddenInNames, static_cast<int> (c)) != nullptr))
            return refusedCharacter (position, control ? "U+" + juce::String::toHexString (static_cast<int> (c)).toUpperCase().paddedLeft ('0', 4)
                                                       : "'" + juce::String::charToString (static_cast<juce::juce_wchar> (c)) + "'");
        i += sequence->length;
    }
    return juce::Result::ok();
}

juce::Result checkRiserName (const juce::String& name)
{
    if (name.isEmpty())
        return juce::Result::fail ("expected a non-empty text");
    // Measured in UTF-8 bytes, not characters, so accented letters use up the limit faster.
    if (name.getNumBytesAsUTF8() > static_cast<size_t> (Limits::longestNameBytes))
        return juce::Result::fail ("at most " + juce::String (Limits::longestNameBytes) + " bytes, got " + juce::String (name.getNumBytesAsUTF8()));
    // On Unix a leading dot hides a file, and command-line tools take a leading dash for an
    // option.
    if (name.startsWithChar ('.') || name.startsWithChar ('-'))
        return juce::Result::fail ("must not start with '.' or '-': it names files");
    // RiserReader has already run this on the raw bytes; running it here too makes this check
    // complete by itself.
    return checkNameCharacters (FileNames::toBytes (name));
}

juce::Result parseStrictJson (const std::string& text, nlohmann::json& document)
{
    StrictBuilder builder;
    // The last argument makes the parser refuse anything but white space after the document. A
    // handler that returned false has left its reason in builder.problem.
    if (! json::sax_parse (text, &builder, json::input_format_t::json, true))
        return juce::Result::fail (fromUtf8 (builder.problem.empty() ? "not valid JSON" : builder.problem));
    // Reached only on success, so a failed parse leaves the caller's document as it was.
    document = std::move (builder.document);
    return juce::Result::ok();
}

juce::Result parseRecipe (const std::string& jsonText, Recipe& recipe)
{
    // Starts from the defaults, so nothing of an earlier recipe survives. After a failure it may
    // already hold some risers and must not be used.
    recipe = {};
    json root;
    if (auto parsed = parseStrictJson (jsonText, root); parsed.failed())
        return juce::Result::fail ("not valid JSON: " + parsed.getErrorMessage());
    if (! root.is_object())
        return juce::Result::fail ("expected an object with a list of risers");

    if (const auto unknown = unknownField (root, recipeFields))
        return juce::Result::fail ("unknown field '" + shortened (fromUtf8 (*unknown)) + "' (" + fieldList (recipeFields) + ")");

    if (root.contains ("sampleRate"))
    {
        const auto& rate = root["sampleRate"];
        if (! rate.is_number() || ! Rules::sampleRate.accepts (rate.get<double>()))
            return juce::Result::fail ("field 'sampleRate': expected a whole number " + Rules::sampleRate.within() + ", got " + text (rate));
        recipe.sampleRate = rate.get<double>();
    }

    if (root.contains ("channels"))
    {
        // Must be written as an integer: 2.0 is refused although its value is whole.
        const auto& channels = root["channels"];
        // Compared as the number it is: one cut to an int could pass for a count it is not.
        if (! channels.is_number_integer() || ! Rules::channels.accepts (channels.get<double>()))
            return juce::Result::fail ("field 'channels': expected " + Rules::choiceWords (Rules::channelCounts()) + ", got " + text (channels));
        recipe.numChannels = channels.get<int>();
    }

    if (! root.contains ("risers"))
        return juce::Result::fail ("field 'risers': missing");
    const auto& risers = root["risers"];
    if (! risers.is_array() || risers.empty())
        return juce::Result::fail ("field 'risers': expected a list of risers");

    // These three run over the whole pack, so its limits hold for all risers together and not just
    // for each one.
    std::set<juce::String> fileNames;
    int numFiles = 0;
    double seconds = 0.0;
    for (size_t i = 0; i < risers.size(); ++i)
    {
        const auto index = static_cast<int> (i);
        PackRiser riser;
        if (auto r = RiserReader (risers[i], index).read (riser); r.failed())
            return r;

        const auto where = "riser " + juce::String (index + 1) + " ('" + riser.name + "')";
        for (const auto bpm : riser.tempos)
        {
            // Compared in lower case because some file systems take "Rise" and "rise" for the same
            // file. The same name at another tempo, or with another extension, does not collide.
            if (! fileNames.insert (riser.fileNameAt (bpm).toLowerCase()).second)
                return juce::Result::fail (where + ", field 'name': another riser already makes " + riser.fileNameAt (bpm));
            seconds += riser.bars * Tempo { bpm, riser.beatsPerBar }.secondsPerBar();
        }
        numFiles += static_cast<int> (riser.tempos.size());
        // Checked after each riser, and each riser's own tempos are capped at the same limit, so
        // the count cannot grow far enough to overflow.
        if (numFiles > Limits::mostPackFiles)
            return juce::Result::fail (where + ": the pack would hold more than " + juce::String (Limits::mostPackFiles) + " files");
        if (seconds > Limits::longestPackSeconds)
            return juce::Result::fail (where + ": the pack would last more than " + Rules::durationWords (Limits::longestPackSeconds) + " of audio");

        // Moved only now, as the checks above still read the riser.
        recipe.risers.push_back (std::move (riser));
    }
    return juce::Result::ok();
}

juce::Result readRecipe (const juce::File& file, Recipe& recipe)
{
    std::string bytes;
    bool tooLarge = false;
    // tooLarge tells a file over the limit from one that could not be read, so that each gets its
    // own message. For the second, the reader's "cannot read " is reworded to say that it was a
    // recipe.
    if (auto read = FileNames::readSmallFile (file, Limits::largestRecipeBytes, bytes, tooLarge); read.failed())
        return tooLarge ? juce::Result::fail ("recipe " + file.getFileName() + ": larger than " + Rules::sizeWords (Limits::largestRecipeBytes) + "; a recipe is a short text")
                        : juce::Result::fail (read.getErrorMessage().replace ("cannot read ", "cannot read recipe ", false));

    // parseRecipe() knows no file, so its name is put in front here.
    if (auto parsed = parseRecipe (bytes, recipe); parsed.failed())
        return juce::Result::fail ("recipe " + file.getFileName() + ": " + parsed.getErrorMessage());
    return juce::Result::ok();
}
