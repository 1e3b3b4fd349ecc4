// SPDX-License-Identifier: GPL-3.0-or-later
#include "RiserPack.h"

#include "FileNames.h"
#include "Interruption.h"
#include "SystemCalls.h"
#include "Text.h"

#include <juce_graphics/juce_graphics.h>

#include <cerrno>
#include <optional>

namespace
{
// Each cell of the contact sheet is a 28-pixel label strip above a 480 x 180 picture, 208 pixels
// high in all. planPack asks for thumbnails of this same size, because drawContactSheet places
// them unscaled.
constexpr int thumbnailWidth = 480;
constexpr int thumbnailHeight = 180;
constexpr int labelHeight = 28;

// Nothing when a signal comes while it is drawn.
std::optional<juce::Image> drawContactSheet (const std::vector<std::pair<juce::String, juce::Image>>& tiles)
{
    const auto numTiles = static_cast<int> (tiles.size());
    // Up to four columns, with the rows rounded up: 5 tiles give 4 columns and (5 + 3) / 4 = 2
    // rows, a sheet of 1920 x 416. The lower bound of 1 keeps the division valid and the image
    // non-empty when there are no tiles.
    const auto columns = juce::jmax (1, juce::jmin (4, numTiles));
    const auto rows = juce::jmax (1, (numTiles + columns - 1) / columns);
    const auto tileHeight = thumbnailHeight + labelHeight;

    juce::Image sheet (juce::Image::RGB, columns * thumbnailWidth, rows * tileHeight, true);
    juce::Graphics g (sheet);
    g.fillAll (juce::Colour (0xff101014));
    g.setFont (16.0f);

    for (int i = 0; i < numTiles; ++i)
    {
        // Asked once per tile, so a signal waits for one tile at most and not for the whole sheet.
        if (Interruption::requested())
            return std::nullopt;
        const auto x = (i % columns) * thumbnailWidth;
        const auto y = (i / columns) * tileHeight;
        const auto& [label, image] = tiles[static_cast<size_t> (i)];
        g.setColour (juce::Colours::white);
        g.drawText (label, x + 8, y, thumbnailWidth - 16, labelHeight, juce::Justification::centredLeft);
        g.drawImageAt (image, x, y + labelHeight);
        // A one-pixel frame in the background colour, drawn over the picture's edge, keeps
        // neighbouring pictures apart.
        g.setColour (juce::Colour (0xff101014));
        g.drawRect (x, y + labelHeight, thumbnailWidth, thumbnailHeight, 1);
    }
    return sheet;
}

std::string utf8 (const juce::String& text)
{
    return text.toStdString();
}

// A missing measurement becomes JSON null, so the key stays in every entry of the manifest.
nlohmann::json optionalNumber (const std::optional<double>& value)
{
    return value ? nlohmann::json (*value) : nlohmann::json (nullptr);
}
} // namespace

// Creates nothing on disk: it finds the deepest existing folder, then plans each riser at each
// tempo and checks each destination, stopping at the first failure. After a failure pack may be
// partly filled and must not be rendered.
juce::Result planPack (const Recipe& recipe, const juce::File& folder, const juce::File& recipeFile, PackPlan& pack)
{
    pack = {};
    const auto fail = [&folder] (const juce::String& why)
    { return juce::Result::fail ("cannot write the pack into " + FileNames::shown (folder) + ": " + why); };

    const auto kind = FileNames::kindOf (folder);
    if (kind == FileNames::Kind::regular || kind == FileNames::Kind::other)
        return fail ("it is a file");

    // The folder, or the deepest one above it that exists, as the system finds it.
    auto path = FileNames::native (folder);
    // Trailing separators would leave an empty last name when the path is split. One character is
    // kept so that a bare root stays a root.
    while (path.size() > 1 && FileNames::isSeparator (path.back()))
        path.pop_back();
    pack.existing = sys::Folder::open (path);
    while (pack.existing == nullptr)
    {
        // Only "does not exist" moves the search one level up; any other error, such as a denied
        // permission, ends it. errno must be read before another system call can change it.
        if (errno != ENOENT)
            return fail (systemError (errno));
        const auto [above, name] = FileNames::folderAndName (path);
        // "missing/.." is not a folder to create: the system finds nothing there.
        if (name.empty() || name == "." || name == ".." || above == path)
            return fail (systemError (ENOENT));
        // A name no file system takes (255 bytes) is found now, not when the folder is made.
        if (name.size() > 255)
            return fail (systemError (ENAMETOOLONG));
        // The walk goes inwards to outwards, so inserting at the front leaves the outermost name
        // first, the order renderPack creates them in. With only /music present, /music/packs/new
        // gives existing = /music and missing = { packs, new }.
        pack.missing.insert (pack.missing.begin(), name);
        path = above;
        pack.existing = sys::Folder::open (path);
    }
    // Tested on the folder that will receive either the files or the first new folder, so a pack
    // that cannot be written fails before any rendering.
    if (pack.existing->writable() != 0)
        return fail ((pack.missing.empty() ? "the folder is not writable (" : "cannot create the folder there (") + systemError (errno) + ")");

    const auto checkOutput = [&] (const juce::File& destination)
    {
        sys::Status status {};
        // A folder that is still to be created cannot hold anything yet, so the lookup is skipped.
        // In an existing folder a regular file passes and may be replaced, and ENOENT means the
        // name is free.
        if (pack.missing.empty() && pack.existing->statusOf (FileNames::toBytes (destination.getFileName()), &status) == 0)
        {
            if (S_ISDIR (status.st_mode))
                return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": it is a directory");
            if (! S_ISREG (status.st_mode))
                return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": " + notRegularFile);
        }
        else if (pack.missing.empty() && errno != ENOENT)
            return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": " + systemError (errno));
        // Compares the files themselves and not only the names planned here: a recipe kept in the
        // pack's folder as pack.json is caught too.
        if (isSameFile (destination, recipeFile))
            return juce::Result::fail ("cannot write " + FileNames::shown (destination) + ": it is the recipe, which would be lost");
        return juce::Result::ok();
    };

    for (size_t r = 0; r < recipe.risers.size(); ++r)
    {
        const auto& riser = recipe.risers[r];
        for (const auto bpm : riser.tempos)
        {
            RenderOptions options;
            options.tempo = Tempo { bpm, riser.beatsPerBar };
            options.bars = riser.bars;
            options.sampleRate = recipe.sampleRate;
            options.numChannels = recipe.numChannels;
            options.bitDepth = riser.bitDepth;
            options.plugin = riser.plugin;
            options.preset = riser.preset;
            options.automation = riser.automation;
            options.target = riser.target;
            options.seed = riser.seed;
            options.output = folder.getChildFile (riser.fileNameAt (bpm));
            options.thumbnailWidth = thumbnailWidth;
            options.thumbnailHeight = thumbnailHeight;
            // checkOutput does this work right after planRender, through the folder held open in
            // pack.existing.
            options.destinationsChecked = true;

            // The riser is stored as an index, which stays valid because pack.recipe is a copy of
            // the same recipe with its risers in the same order.
            PackPlan::File file { r, bpm, {} };
            auto planned = planRender (options, file.plan);
            if (planned.wasOk())
                planned = checkOutput (options.output);
            // Risers are counted from 1 in messages, so r = 0 reads "riser 1".
            if (planned.failed())
                return juce::Result::fail ("riser " + juce::String (static_cast<int> (r) + 1) + " ('" + riser.name + "') at " + numberText (bpm) + " BPM: " + planned.getErrorMessage());
            pack.files.push_back (std::move (file));
        }
    }

    // These two are written beside the audio by renderPack, so they face the same checks, before
    // any time is spent on rendering.
    for (const auto* name : { "pack.json", "contact-sheet.png" })
        if (auto checked = checkOutput (folder.getChildFile (name)); checked.failed())
            return checked;

    pack.recipe = recipe;
    pack.folder = folder;
    return juce::Result::ok();
}

// Works in a fixed order: create the missing folders, render each file, add the manifest and the
// contact sheet, then commit. All outputs go through one StagedOutputs, and every failing return
// goes through fail, which undoes what was made so far. A new early return must do the same.
juce::Result renderPack (const PackPlan& pack, PackSummary& summary, const Progress& progress)
{
    const auto& folder = pack.folder;
    auto held = pack.existing;
    std::vector<std::pair<std::shared_ptr<sys::Folder>, std::string>> madeFolders;
    StagedOutputs outputs;
    // The folders made for it go again, innermost first, each only while empty: nothing else
    // arrived in it meanwhile.
    const auto fail = [&] (const juce::String& message)
    {
        // Staged files go before the folders, since a folder that still holds one is not empty and
        // would stay behind.
        outputs.discard();
        for (auto it = madeFolders.rbegin(); it != madeFolders.rend(); ++it)
            it->first->removeFolder (it->second);
        return juce::Result::fail (message);
    };

    for (const auto& name : pack.missing)
    {
        // A folder that appeared since it was planned is someone else's: refused as mkdir refuses it.
        if (held->makeFolder (name) != 0)
            return fail ("cannot write the pack into " + FileNames::shown (folder) + ": cannot create the folder (" + systemError (errno) + ")");
        // Recorded before the new folder is opened, so that it is removed again even if opening it
        // fails. The parent is kept with the name because removal goes through the parent.
        madeFolders.emplace_back (held, name);
        held = held->openChild (name);
        if (held == nullptr)
            return fail ("cannot write the pack into " + FileNames::shown (folder) + ": " + systemError (errno));
    }
    // held is captured by reference and by now is the innermost folder. It must not change again,
    // or later outputs would go elsewhere.
    const auto inPack = [&held] (const juce::File& file)
    { return Destination { file, held, FileNames::toBytes (file.getFileName()) }; };

    summary = {};
    const auto total = static_cast<double> (pack.files.size());
    std::vector<std::pair<juce::String, juce::Image>> tiles;
    auto entries = nlohmann::json::array();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    int done = 0;

    for (const auto& file : pack.files)
    {
        const auto& riser = pack.recipe.risers[file.riser];
        // A copy, since pack is const and the destination can only be filled in now that the
        // pack's folder is open.
        auto plan = file.plan;
        plan.outputDestination = inPack (plan.output);

        RenderSummary rendered;
        // Turns one file's progress into the whole pack's: with 4 files and 2 done, half of the
        // third gives (2 + 0.5) / 4 = 0.625. done is captured by value, so it stays fixed for the
        // file being rendered.
        const auto fraction = [&progress, done, total] (double part)
        {
            if (progress)
                progress ((done + part) / total);
        };
        if (auto result = render (plan, outputs, rendered, fraction); result.failed())
            return fail ("riser '" + riser.name + "' at " + numberText (file.bpm) + " BPM: " + result.getErrorMessage());
        // Closed until the commit, so that a pack of any size holds a few files open at a time.
        if (auto released = outputs.release(); released.failed())
            return fail (released.getErrorMessage());
        ++done;

        if (const auto warning = rendered.clippingWarning (plan.output); warning.isNotEmpty())
            summary.warnings.add (warning);

        // Sample count, rate, channels and levels come from the finished render, the rest from the
        // plan and the riser. The length in seconds follows from the samples written: 96000 at
        // 48000 Hz is 2.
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
            { "plugin", riser.plugin->option },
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

        // The pictures are kept until all files are rendered, in the same order as the manifest's
        // entries.
        tiles.emplace_back (riser.name + "  |  " + numberText (file.bpm) + " BPM, " + numberText (riser.bars) + " bars", rendered.thumbnail);
        summary.audioSeconds += plan.seconds();
    }

    // Catches a signal that came after the last render had finished looking for one.
    if (Interruption::requested())
        return fail (Interruption::interrupted().getErrorMessage());

    const nlohmann::json manifest { { "generator", "liftora-render " LIFTORA_VERSION }, { "files", entries }, { "contactSheet", "contact-sheet.png" } };
    // With the replace handler, bytes that are not valid UTF-8 become replacement characters; the
    // default handler would throw here, past fail and its clean-up.
    const auto manifestText = manifest.dump (2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    summary.manifest = folder.getChildFile ("pack.json");
    StagedFile* manifestFile = nullptr;
    if (auto created = outputs.create (inPack (summary.manifest), manifestFile); created.failed())
        return fail (created.getErrorMessage());
    // The result of the write shows in status(), which is why that is checked before going on.
    manifestFile->write (manifestText.data(), manifestText.size());
    if (auto written = manifestFile->status(); written.failed())
        return fail (written.getErrorMessage());

    summary.contactSheet = folder.getChildFile ("contact-sheet.png");
    const auto sheet = drawContactSheet (tiles);
    // An empty sheet means the drawing was interrupted; the second test catches a signal that came
    // during the last tile.
    if (! sheet || Interruption::requested())
        return fail (Interruption::interrupted().getErrorMessage());
    StagedFile* sheetFile = nullptr;
    if (auto created = outputs.create (inPack (summary.contactSheet), sheetFile); created.failed())
        return fail (created.getErrorMessage());
    juce::PNGImageFormat png;
    // The encoder's answer and the stream's state are both checked. The stream's own error is
    // preferred for the message because it names the cause; the general text covers an encoder
    // that failed by itself.
    if (! png.writeImageToStream (*sheet, *sheetFile) || sheetFile->status().failed())
        return fail (sheetFile->status().failed() ? sheetFile->status().getErrorMessage() : "cannot write " + FileNames::shown (summary.contactSheet));

    // The last step that can fail. Everything before it is only staged, so the manifest and the
    // files it lists are put in place by the same call.
    if (auto committed = outputs.commit(); committed.failed())
        return fail (committed.getErrorMessage());

    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    summary.numFiles = done;
    // 120 s of audio made in 4 s gives 30. The test avoids a division by zero when the clock shows
    // no time passed.
    summary.realTimeFactor = elapsed > 0.0 ? summary.audioSeconds / elapsed : 0.0;
    return juce::Result::ok();
}
