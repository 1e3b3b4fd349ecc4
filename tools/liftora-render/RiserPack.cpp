// SPDX-License-Identifier: GPL-3.0-or-later
#include "RiserPack.h"

#include "FileNames.h"
#include "Interruption.h"
#include "SystemCalls.h"
#include "Text.h"

#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <optional>


namespace
{
// Turns a recipe into a folder of rendered audio files, with a JSON manifest and a picture that
// tiles the thumbnails. planPack comes first and writes nothing: it checks the folder and every
// destination, and expands each riser and tempo into a render plan. renderPack takes that plan and
// renders the files in order into one shared set of staged outputs, gathering a manifest entry and
// a labelled thumbnail from each. The manifest and the picture are staged last, and a single
// commit then publishes everything; a failure on the way discards the whole set.
constexpr int thumbnailWidth = 480;
constexpr int thumbnailHeight = 180;
constexpr int labelHeight = 28;

// Nothing when a signal comes while it is drawn.
std::optional<juce::Image> drawContactSheet (const std::vector<std::pair<juce::String, juce::Image>>& tiles)
{
    // Up to four tiles stand side by side and the row count rounds up: 5 tiles give 4 columns and
    // (5 + 3) / 4 = 2 rows. Both are at least 1, so an empty list still makes an image with a real
    // size.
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
        if (Interruption::requested())
            return std::nullopt;
        // Tiles fill row by row: with four columns, i = 5 lands in column 1 of row 1, at x = 480
        // and y = 208.
        const auto x = (i % columns) * thumbnailWidth;
        const auto y = (i / columns) * tileHeight;
        const auto& [label, image] = tiles[static_cast<size_t> (i)];
        g.setColour (juce::Colours::white);
        g.drawText (label, x + 8, y, thumbnailWidth - 16, labelHeight, juce::Justification::centredLeft);
        // Drawn without scaling, which fits because planPack asks for thumbnails of exactly this
        // size.
        g.drawImageAt (image, x, y + labelHeight);
        g.setColour (juce::Colour (0xff101014));
        // Drawn after the image, so the background-coloured frame covers its outermost pixels and
        // keeps neighbouring pictures apart.
        g.drawRect (x, y + labelHeight, thumbnailWidth, thumbnailHeight, 1);
    }
    return sheet;
}

// The JSON library expects its strings in UTF-8, which is what toStdString gives.
std::string utf8 (const juce::String& text)
{
    return text.toStdString();
}

// A missing measurement becomes null, so its key is still present in every entry.
nlohmann::json optionalNumber (const std::optional<double>& value)
{
    return value ? nlohmann::json (*value) : nlohmann::json (nullptr);
}
} // namespace

// The plan is cleared first and gets its recipe and folder only at the very end, so after a
// failure it may hold some files without them. Use it only when the result is ok.
juce::Result planPack (const Recipe& recipe, const juce::File& folder, const juce::File& recipeFile, PackPlan& pack)
{
    pack = {};
    const auto fail = [&folder] (const juce::String& why)
    { return juce::Result::fail ("cannot write the pack into " + FileNames::shown (folder) + ": " + why); };

    const auto kind = FileNames::kindOf (folder);
    if (kind == FileNames::Kind::regular || kind == FileNames::Kind::other)
        return fail ("it is a file");
    const auto existing = kind == FileNames::Kind::directory;
    // For a folder that does not exist yet the parent is tested instead, since renderPack creates
    // just that one level and needs to write there.
    const auto writableFolder = existing ? folder : folder.getParentDirectory();
    if (FileNames::kindOf (writableFolder) != FileNames::Kind::directory)
        return fail ("no such directory");
    if (sys::access (FileNames::native (writableFolder).c_str(), W_OK) != 0)
        return fail (existing ? "the folder is not writable" : "cannot create the folder there");

    // A missing destination or an existing regular file passes the switch; a directory or a
    // special file is refused with its own message.
    const auto checkOutput = [&] (const juce::File& destination)
    {
        switch (FileNames::kindOf (destination))
        {
            case FileNames::Kind::directory:
                return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": it is a directory");
            case FileNames::Kind::other:
                return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": it is not a regular file (a device, a pipe or a socket), which would be replaced");
            case FileNames::Kind::missing:
            case FileNames::Kind::regular:
                break;
        }
        // The recipe is itself a regular file and passes the switch, so it needs this separate
        // comparison, for example when it is called pack.json and lies in the pack's folder.
        if (isSameFile (destination, recipeFile))
            return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": it is the recipe, which would be lost");
        return juce::Result::ok();
    };

    for (size_t r = 0; r < recipe.risers.size(); ++r)
    {
        const auto& riser = recipe.risers[r];
        for (const auto bpm : riser.tempos)
        {
            // Sample rate and channel count come from the recipe and are the same for the whole
            // pack; the other musical settings belong to the riser.
            RenderOptions options;
            options.tempo = Tempo { bpm, riser.beatsPerBar };
            options.bars = riser.bars;
            options.sampleRate = recipe.sampleRate;
            options.numChannels = recipe.numChannels;
            options.bitDepth = riser.bitDepth;
            options.preset = riser.preset;
            options.automation = riser.automation;
            options.target = riser.target;
            options.seed = riser.seed;
            options.output = folder.getChildFile (riser.fileNameAt (bpm));
            options.thumbnailWidth = thumbnailWidth;
            options.thumbnailHeight = thumbnailHeight;
            options.destinationsChecked = true;

            // The riser is kept as an index, not a pointer, so it holds equally for the copy of
            // the recipe stored in the plan below.
            PackPlan::File file { r, bpm, {} };
            auto planned = planRender (options, file.plan);
            // The destination is looked at only when planning succeeded, so a planning error is
            // not overwritten.
            if (planned.wasOk())
                planned = checkOutput (options.output);
            // Risers are counted from one in the message: r = 0 is reported as riser 1.
            if (planned.failed())
                return juce::Result::fail ("riser " + juce::String (static_cast<int> (r) + 1) + " ('" + riser.name + "') at " + numberText (bpm) + " BPM: " + planned.getErrorMessage());
            pack.files.push_back (std::move (file));
        }
    }

    // These must stay the names renderPack writes, or a bad destination would be noticed only
    // after all the rendering.
    for (const auto* name : { "pack.json", "contact-sheet.png" })
        if (auto checked = checkOutput (folder.getChildFile (name)); checked.failed())
            return checked;

    pack.recipe = recipe;
    pack.folder = folder;
    return juce::Result::ok();
}

juce::Result renderPack (const PackPlan& pack, PackSummary& summary, const Progress& progress)
{
    const auto& folder = pack.folder;
    // Remembered so that a failure removes the folder only if this call made it.
    const auto createdFolder = FileNames::kindOf (folder) != FileNames::Kind::directory;
    if (createdFolder)
    {
        std::error_code error;
        // A folder that appeared since it was planned is someone else's: refused as mkdir refuses it.
        if (! std::filesystem::create_directory (FileNames::path (folder), error) && ! error)
            error = std::make_error_code (std::errc::file_exists);
        // create_directory returns false without an error when the directory already exists, which
        // is why that case was given an error of its own above. Nothing is staged yet, so there is
        // nothing to discard.
        if (error)
            return juce::Result::fail ("cannot write the pack into " + FileNames::shown (folder) + ": cannot create the folder (" + systemError (error) + ")");
    }

    // One set of outputs serves the whole pack, which is what lets a single commit cover every
    // file.
    StagedOutputs outputs;
    const auto fail = [&] (const juce::String& message)
    {
        // Discarding comes before the removal because remove deletes a directory only when it is
        // empty.
        outputs.discard();
        std::error_code ignored;
        if (createdFolder)
            std::filesystem::remove (FileNames::path (folder), ignored); // only when nothing else arrived in it meanwhile
        return juce::Result::fail (message);
    };

    summary = {};
    const auto total = static_cast<double> (pack.files.size());
    std::vector<std::pair<juce::String, juce::Image>> tiles;
    auto entries = nlohmann::json::array();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    int done = 0;

    for (const auto& file : pack.files)
    {
        const auto& riser = pack.recipe.risers[file.riser];
        const auto& plan = file.plan;

        RenderSummary rendered;
        // Maps one file's progress onto the pack. done is captured by value before it is
        // incremented: with 2 of 4 files finished, half of the third reports (2 + 0.5) / 4 =
        // 0.625.
        const auto fraction = [&progress, done, total] (double part)
        {
            if (progress)
                progress ((done + part) / total);
        };
        // One failed riser ends the whole pack, including the files already staged.
        if (auto result = render (plan, outputs, rendered, fraction); result.failed())
            return fail ("riser '" + riser.name + "' at " + numberText (file.bpm) + " BPM: " + result.getErrorMessage());
        ++done;

        // Clipping does not fail the render; the warning is handed to the caller in the summary.
        if (const auto warning = rendered.clippingWarning (plan.output); warning.isNotEmpty())
            summary.warnings.add (warning);

        // A list made up of pairs that each begin with a string becomes one JSON object, so every
        // file adds one object. The length is the measured one: 96000 samples at 48000 Hz give 2
        // seconds.
        entries.push_back ({
            { "file", utf8 (plan.output.getFileName()) },
            { "riser", utf8 (riser.name) },
            { "tempo", file.bpm },
            { "bars", riser.bars },
            { "beatsPerBar", riser.beatsPerBar },
            { "samples", rendered.numSamples },
            { "seconds", static_cast<double> (rendered.numSamples) / rendered.sampleRate },
            { "sampleRate", rendered.sampleRate },
            { "channels", rendered.numChannels },
            { "bits", plan.bitDepth },
            { "seed", plan.seed },
            { "preset", riser.preset != nullptr ? nlohmann::json (riser.preset->name) : nlohmann::json (nullptr) },
            { "block", plan.blockSize },
            { "settings", riser.settings },
            { "curves", riser.curves },
            { "peakDbfs", rendered.peakDb },
            { "truePeakDbtp", optionalNumber (rendered.truePeakDb) },
            { "loudnessLufs", optionalNumber (rendered.loudnessLufs) },
            { "gainDb", rendered.gainDb },
            { "clippedSamples", rendered.clippedSamples },
        });

        tiles.emplace_back (riser.name + "  |  " + numberText (file.bpm) + " BPM, " + numberText (riser.bars) + " bars", rendered.thumbnail);
        summary.audioSeconds += plan.seconds();
    }

    if (Interruption::requested())
        return fail (Interruption::interrupted().getErrorMessage());

    const nlohmann::json manifest { { "generator", "liftora-render " LIFTORA_VERSION }, { "files", entries }, { "contactSheet", "contact-sheet.png" } };
    // Text stays UTF-8 instead of being escaped, and invalid bytes are replaced, where the default
    // handler would throw.
    const auto manifestText = manifest.dump (2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    summary.manifest = folder.getChildFile ("pack.json");
    StagedFile* manifestFile = nullptr;
    if (auto created = outputs.create (summary.manifest, manifestFile); created.failed())
        return fail (created.getErrorMessage());
    manifestFile->write (manifestText.data(), manifestText.size());
    // The write's own result is not looked at; the staged file's status is asked once afterwards.
    if (auto written = manifestFile->status(); written.failed())
        return fail (written.getErrorMessage());

    summary.contactSheet = folder.getChildFile ("contact-sheet.png");
    const auto sheet = drawContactSheet (tiles);
    // An empty sheet means a signal came during drawing; the second test catches one that came
    // after the last tile's check.
    if (! sheet || Interruption::requested())
        return fail (Interruption::interrupted().getErrorMessage());
    StagedFile* sheetFile = nullptr;
    if (auto created = outputs.create (summary.contactSheet, sheetFile); created.failed())
        return fail (created.getErrorMessage());
    juce::PNGImageFormat png;
    // The encoder and the stream can fail separately, so both are asked, and the stream's own
    // message is preferred as the more precise one.
    if (! png.writeImageToStream (*sheet, *sheetFile) || sheetFile->status().failed())
        return fail (sheetFile->status().failed() ? sheetFile->status().getErrorMessage() : "cannot write " + FileNames::shown (summary.contactSheet));

    // Up to here the destinations are untouched; a failed commit takes the same clean-up path as
    // any other failure.
    if (auto committed = outputs.commit(); committed.failed())
        return fail (committed.getErrorMessage());

    // Measured from before the first render to after the commit: 120 s of audio in 10 s gives a
    // factor of 12. A zero reading yields 0 instead of a division by zero.
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    summary.numFiles = done;
    summary.realTimeFactor = elapsed > 0.0 ? summary.audioSeconds / elapsed : 0.0;
    return juce::Result::ok();
}
