#include "RiserPack.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <set>

namespace
{
constexpr int thumbnailWidth = 480;
constexpr int thumbnailHeight = 180;
constexpr int labelHeight = 28;

juce::String numberText (double value)
{
    if (value == std::floor (value) && std::abs (value) < 1.0e15)
        return juce::String (static_cast<juce::int64> (value));
    return juce::String (value, 3).trimCharactersAtEnd ("0");
}

juce::String formatExtension (FileFormat format)
{
    switch (format)
    {
        case FileFormat::flac:
            return "flac";
        case FileFormat::aiff:
            return "aiff";
        case FileFormat::wav:
            break;
    }
    return "wav";
}

// Reads the fields of one riser; every message names the riser and the field at fault.
class RiserReader
{
public:
    RiserReader (const juce::var& riser, int index)
        : source (riser),
          where ("riser " + juce::String (index + 1))
    {
    }

    juce::Result read (PackRiser& riser)
    {
        auto* object = source.getDynamicObject();
        if (object == nullptr)
            return fail ({}, "expected an object with name, bars and tempos");

        static const juce::StringArray known { "name", "bars", "tempos", "beatsPerBar", "seed", "settings", "curves", "peak", "loudness", "format", "bits" };
        for (const auto& property : object->getProperties())
            if (! known.contains (property.name.toString()))
                return fail (property.name.toString(), "unknown field (known: " + known.joinIntoString (", ") + ")");

        // The name first, so that every later message can name the riser.
        const auto& name = source["name"];
        if (! name.isString() || name.toString().trim().isEmpty())
            return fail ("name", name.isVoid() ? "missing" : "expected a non-empty text");
        riser.name = name.toString().trim();
        if (! riser.name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_. ") || riser.name.startsWith ("."))
            return fail ("name", "use letters, digits, spaces, '-', '_' and '.' only: it names files");
        where << " ('" << riser.name << "')";

        if (auto r = number ("bars", true, riser.bars); r.failed())
            return r;
        if (riser.bars <= 0.0)
            return fail ("bars", "must be above 0, got " + numberText (riser.bars));

        double beats = 4.0;
        if (auto r = number ("beatsPerBar", false, beats); r.failed())
            return r;
        if (beats != std::floor (beats) || beats < 1.0 || beats > 32.0)
            return fail ("beatsPerBar", "expected a whole number from 1 to 32");
        riser.beatsPerBar = static_cast<int> (beats);

        const auto& tempos = source["tempos"];
        if (tempos.isVoid())
            return fail ("tempos", "missing");
        if (! tempos.isArray() || tempos.size() == 0)
            return fail ("tempos", "expected a list of tempos, e.g. [128, 140]");
        for (const auto& tempo : *tempos.getArray())
        {
            if (! isNumber (tempo) || static_cast<double> (tempo) < lowestTempo || static_cast<double> (tempo) > highestTempo)
                return fail ("tempos", "each tempo must be a number from 20 to 999, got " + juce::JSON::toString (tempo, true));
            if (std::find (riser.tempos.begin(), riser.tempos.end(), static_cast<double> (tempo)) != riser.tempos.end())
                return fail ("tempos", numberText (tempo) + " is listed twice");
            riser.tempos.push_back (tempo);
            if (riser.bars * Tempo { tempo, riser.beatsPerBar }.secondsPerBar() > longestRenderSeconds)
                return fail ("bars", "at " + numberText (tempo) + " BPM the riser would last over one hour");
        }

        double seed = 1.0;
        if (auto r = number ("seed", false, seed); r.failed())
            return r;
        if (seed != std::floor (seed) || std::abs (seed) > 2147483647.0)
            return fail ("seed", "expected a whole number");
        riser.seed = static_cast<juce::int64> (seed);

        if (auto r = automation ("settings", riser.settings, riser.automation, parseSetting); r.failed())
            return r;
        if (auto r = automation ("curves", riser.curves, riser.automation, parseCurve); r.failed())
            return r;

        double target = 0.0;
        if (source.hasProperty ("peak") && source.hasProperty ("loudness"))
            return fail ("loudness", "give either peak or loudness, not both");
        for (const auto* field : { "peak", "loudness" })
            if (source.hasProperty (field))
            {
                if (auto r = number (field, true, target); r.failed())
                    return r;
                if (target < -70.0 || target > 24.0)
                    return fail (field, "expected a level from -70 to 24");
                (juce::String (field) == "peak" ? riser.peakTargetDb : riser.loudnessTargetLufs) = target;
            }

        if (source.hasProperty ("format"))
        {
            const auto& format = source["format"];
            const auto chosen = formatForFile (juce::File ("/pack." + format.toString()));
            if (! format.isString() || ! chosen)
                return fail ("format", "unknown format " + juce::JSON::toString (format, true) + " (known: wav, flac, aiff)");
            riser.format = *chosen;
        }

        double bits = 24.0;
        if (auto r = number ("bits", false, bits); r.failed())
            return r;
        if (bits != 16.0 && bits != 24.0 && (bits != 32.0 || riser.format != FileFormat::wav))
            return fail ("bits", riser.format == FileFormat::wav ? "expected 16, 24 or 32" : "expected 16 or 24 for this format");
        riser.bitDepth = static_cast<int> (bits);

        for (const auto& automated : riser.automation)
            for (const auto& point : automated.points)
                if (point.inBars && point.position > riser.bars)
                    return fail ("curves", "position " + numberText (point.position) + "b for '" + automated.parameterID + "' is outside the riser's " + numberText (riser.bars) + " bars");

        return juce::Result::ok();
    }

private:
    static bool isNumber (const juce::var& value) { return value.isInt() || value.isInt64() || value.isDouble(); }

    juce::Result fail (const juce::String& field, const juce::String& message) const
    {
        return juce::Result::fail (where + (field.isNotEmpty() ? ", field '" + field + "'" : juce::String()) + ": " + message);
    }

    juce::Result number (const char* field, bool required, double& value) const
    {
        const auto& given = source[field];
        if (given.isVoid())
            return required ? fail (field, "missing") : juce::Result::ok();
        if (! isNumber (given) || ! std::isfinite (static_cast<double> (given)))
            return fail (field, "expected a number, got " + juce::JSON::toString (given, true));
        value = given;
        return juce::Result::ok();
    }

    // An object of parameter ID to text or number, each read as the command line reads it.
    juce::Result automation (const char* field, juce::var& kept, std::vector<Automation>& list, juce::Result (*parse) (const juce::String&, Automation&)) const
    {
        const auto& given = source[field];
        if (given.isVoid())
            return juce::Result::ok();
        auto* object = given.getDynamicObject();
        if (object == nullptr)
            return fail (field, "expected an object of parameter names, e.g. {\"mix\": 100}");

        for (const auto& property : object->getProperties())
        {
            if (! property.value.isString() && ! isNumber (property.value))
                return fail (juce::String (field) + "." + property.name.toString(), "expected a number or text");
            Automation automated;
            if (auto r = parse (property.name.toString() + "=" + property.value.toString(), automated); r.failed())
                return fail (juce::String (field) + "." + property.name.toString(), r.getErrorMessage());
            list.push_back (std::move (automated));
        }
        kept = given;
        return juce::Result::ok();
    }

    const juce::var& source;
    juce::String where;
};

juce::Image drawContactSheet (const std::vector<std::pair<juce::String, juce::Image>>& tiles)
{
    const auto numTiles = static_cast<int> (tiles.size());
    const auto columns = juce::jmax (1, juce::jmin (4, numTiles));
    const auto rows = juce::jmax (1, (numTiles + columns - 1) / columns);
    const auto tileHeight = thumbnailHeight + labelHeight;

    juce::Image sheet (juce::Image::RGB, columns * thumbnailWidth, rows * tileHeight, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff101014));
    g.setFont (16.0f);

    for (int i = 0; i < numTiles; ++i)
    {
        const auto x = (i % columns) * thumbnailWidth;
        const auto y = (i / columns) * tileHeight;
        const auto& [label, image] = tiles[static_cast<size_t> (i)];
        g.setColour (juce::Colours::white);
        g.drawText (label, x + 8, y, thumbnailWidth - 16, labelHeight, juce::Justification::centredLeft);
        g.drawImageAt (image, x, y + labelHeight);
        g.setColour (juce::Colour (0xff101014));
        g.drawRect (x, y + labelHeight, thumbnailWidth, thumbnailHeight, 1);
    }
    return sheet;
}
} // namespace

juce::String PackRiser::fileNameAt (double bpm) const
{
    return name + "-" + numberText (bpm) + "bpm." + formatExtension (format);
}

juce::Result parseRecipe (const juce::String& json, Recipe& recipe)
{
    juce::var root;
    if (auto parsed = juce::JSON::parse (json, root); parsed.failed())
        return juce::Result::fail ("not valid JSON: " + parsed.getErrorMessage());
    if (root.getDynamicObject() == nullptr)
        return juce::Result::fail ("expected an object with a list of risers");

    for (const auto& property : root.getDynamicObject()->getProperties())
        if (! juce::StringArray { "sampleRate", "channels", "risers" }.contains (property.name.toString()))
            return juce::Result::fail ("unknown field '" + property.name.toString() + "' (known: sampleRate, channels, risers)");

    const auto& rate = root["sampleRate"];
    if (! rate.isVoid())
    {
        if (! (rate.isInt() || rate.isInt64() || rate.isDouble()) || static_cast<double> (rate) != std::floor (static_cast<double> (rate))
            || static_cast<double> (rate) < 22050.0 || static_cast<double> (rate) > 192000.0)
            return juce::Result::fail ("field 'sampleRate': expected a whole number from 22050 to 192000");
        recipe.sampleRate = rate;
    }

    const auto& channels = root["channels"];
    if (! channels.isVoid())
    {
        if (! channels.isInt() || (static_cast<int> (channels) != 1 && static_cast<int> (channels) != 2))
            return juce::Result::fail ("field 'channels': expected 1 or 2");
        recipe.numChannels = channels;
    }

    const auto& risers = root["risers"];
    if (risers.isVoid())
        return juce::Result::fail ("field 'risers': missing");
    if (! risers.isArray() || risers.size() == 0)
        return juce::Result::fail ("field 'risers': expected a list of risers");

    std::set<juce::String> fileNames;
    for (int i = 0; i < risers.size(); ++i)
    {
        PackRiser riser;
        if (auto r = RiserReader (risers[i], i).read (riser); r.failed())
            return r;
        for (const auto bpm : riser.tempos)
            if (! fileNames.insert (riser.fileNameAt (bpm).toLowerCase()).second)
                return juce::Result::fail ("riser " + juce::String (i + 1) + " ('" + riser.name + "'), field 'name': another riser already makes " + riser.fileNameAt (bpm));
        recipe.risers.push_back (std::move (riser));
    }
    return juce::Result::ok();
}

juce::Result readRecipe (const juce::File& file, Recipe& recipe)
{
    if (! file.existsAsFile())
        return juce::Result::fail ("cannot read recipe " + file.getFullPathName() + ": no such file");
    if (auto parsed = parseRecipe (file.loadFileAsString(), recipe); parsed.failed())
        return juce::Result::fail ("recipe " + file.getFileName() + ": " + parsed.getErrorMessage());
    return juce::Result::ok();
}

juce::Result renderPack (const Recipe& recipe, const juce::File& folder, PackSummary& summary, const std::function<void (double)>& progress)
{
    if (folder.existsAsFile())
        return juce::Result::fail ("cannot write the pack into " + folder.getFullPathName() + ": it is a file");
    if (! folder.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write the pack into " + folder.getFullPathName() + ": no such directory");

    const auto createdFolder = ! folder.isDirectory();
    if (createdFolder && ! folder.createDirectory())
        return juce::Result::fail ("cannot write the pack into " + folder.getFullPathName() + ": cannot create the folder");
    if (! folder.hasWriteAccess())
        return juce::Result::fail ("cannot write the pack into " + folder.getFullPathName() + ": the folder is not writable");

    std::vector<juce::File> written;
    const auto fail = [&] (const juce::String& message)
    {
        for (const auto& file : written)
            file.deleteFile();
        if (createdFolder)
            folder.deleteRecursively();
        return juce::Result::fail (message);
    };

    int total = 0;
    for (const auto& riser : recipe.risers)
        total += static_cast<int> (riser.tempos.size());

    std::vector<std::pair<juce::String, juce::Image>> tiles;
    juce::Array<juce::var> entries;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    int done = 0;

    for (const auto& riser : recipe.risers)
    {
        for (const auto bpm : riser.tempos)
        {
            RenderOptions options;
            options.tempo = Tempo { bpm, riser.beatsPerBar };
            options.bars = riser.bars;
            options.sampleRate = recipe.sampleRate;
            options.numChannels = recipe.numChannels;
            options.bitDepth = riser.bitDepth;
            options.automation = riser.automation;
            options.peakTargetDb = riser.peakTargetDb;
            options.loudnessTargetLufs = riser.loudnessTargetLufs;
            options.seed = riser.seed;
            options.output = folder.getChildFile (riser.fileNameAt (bpm));
            options.thumbnailWidth = thumbnailWidth;
            options.thumbnailHeight = thumbnailHeight;
            options.showProgress = false;

            RenderSummary rendered;
            const auto fraction = [&progress, done, total] (double part)
            {
                if (progress)
                    progress ((done + part) / total);
            };
            if (auto result = render (options, rendered, fraction); result.failed())
                return fail ("riser '" + riser.name + "' at " + numberText (bpm) + " BPM: " + result.getErrorMessage());
            written.push_back (options.output);
            ++done;

            auto* entry = new juce::DynamicObject();
            entry->setProperty ("file", options.output.getFileName());
            entry->setProperty ("riser", riser.name);
            entry->setProperty ("tempo", bpm);
            entry->setProperty ("bars", riser.bars);
            entry->setProperty ("beatsPerBar", riser.beatsPerBar);
            entry->setProperty ("samples", rendered.numSamples);
            entry->setProperty ("seconds", static_cast<double> (rendered.numSamples) / rendered.sampleRate);
            entry->setProperty ("sampleRate", rendered.sampleRate);
            entry->setProperty ("channels", rendered.numChannels);
            entry->setProperty ("bits", riser.bitDepth);
            entry->setProperty ("seed", riser.seed);
            entry->setProperty ("settings", riser.settings.isVoid() ? juce::var (new juce::DynamicObject()) : riser.settings);
            entry->setProperty ("curves", riser.curves.isVoid() ? juce::var (new juce::DynamicObject()) : riser.curves);
            entry->setProperty ("peakDbfs", rendered.peakDb);
            entry->setProperty ("loudnessLufs", rendered.loudnessLufs ? juce::var (*rendered.loudnessLufs) : juce::var());
            entry->setProperty ("gainDb", rendered.gainDb);
            entries.add (juce::var (entry));

            tiles.emplace_back (riser.name + "  |  " + numberText (bpm) + " BPM, " + numberText (riser.bars) + " bars", rendered.thumbnail);
            summary.audioSeconds += static_cast<double> (rendered.numSamples) / rendered.sampleRate;
        }
    }

    auto* manifest = new juce::DynamicObject();
    manifest->setProperty ("files", entries);
    manifest->setProperty ("contactSheet", "contact-sheet.png");
    const auto manifestText = juce::JSON::toString (juce::var (manifest));

    summary.manifest = folder.getChildFile ("pack.json");
    if (auto r = writeAtomically (summary.manifest, [&] (juce::OutputStream& out)
            { return out.writeText (manifestText + "\n", false, false, "\n"); });
        r.failed())
        return fail (r.getErrorMessage());
    written.push_back (summary.manifest);

    summary.contactSheet = folder.getChildFile ("contact-sheet.png");
    const auto sheet = drawContactSheet (tiles);
    juce::PNGImageFormat png;
    if (auto r = writeAtomically (summary.contactSheet, [&] (juce::OutputStream& out)
            { return png.writeImageToStream (sheet, out); });
        r.failed())
        return fail (r.getErrorMessage());

    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    summary.numFiles = done;
    summary.realTimeFactor = elapsed > 0.0 ? summary.audioSeconds / elapsed : 0.0;
    return juce::Result::ok();
}
