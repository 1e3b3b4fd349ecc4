// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include "FileNames.h"
#include "Parameters.h"
#include "Text.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace
{
juce::String fromUtf8 (const std::string& s)
{
    return textFromUtf8 (s);
}

juce::File pathOf (const std::string& given)
{
    return FileNames::fromArgument (given);
}

// A validator with our own message: CLI11 prefixes it with the option's name.
CLI::Validator accepting (const std::function<bool (double)>& accepts, const std::string& what)
{
    // The function returns an empty string to accept the text and a message to refuse it. It
    // captures copies, because it runs during parsing, long after the arguments of this call are
    // gone. The text is left unchanged, so numberFrom() later reads the same characters.
    return CLI::Validator (
        [=] (std::string& text) -> std::string
        {
        const auto value = parseNumber (fromUtf8 (text));
        if (! value || ! accepts (*value))
            return "expects " + what + ", got '" + shortened (fromUtf8 (text)).toStdString() + "'";
        return {};
        },
        "");
}

CLI::Validator number (const NumberRule& rule, const std::string& noun)
{
    // The rule both decides and words its limits, so the message cannot drift from the check.
    return accepting ([rule] (double value) { return rule.accepts (value); }, noun + " " + rule.within().toStdString());
}

// A length or a count of bars: the plan holds it to the longest render.
CLI::Validator aboveZero (const std::string& noun)
{
    return accepting ([] (double value) { return value > 0.0; }, noun + " above 0");
}

std::string span (const NumberRule& rule)
{
    return rule.span().toStdString();
}

// One of a few values, written exactly as listed.
CLI::Validator oneOf (const juce::StringArray& choices)
{
    const auto what = Rules::choiceWords (choices).toStdString();
    return CLI::Validator (
        [=] (std::string& text) -> std::string
        {
        // The comparison is case-sensitive: "--plugin Sync" is refused where "sync" is listed.
        if (! choices.contains (fromUtf8 (text)))
            return "expects " + what + ", got '" + shortened (fromUtf8 (text)).toStdString() + "'";
        return {};
        },
        "");
}

// The column where descriptions start, and how wide they may be within 80 columns.
constexpr std::size_t nameColumn = 26;

// Declares every option and holds what was given as text; parseCommandLine() turns it into values
// after the parse. CLI11 keeps references to the members bound in the constructor, so a Parser has
// to stay where it was built for as long as its app is used.
struct Parser
{
    CLI::App app { "Renders the Liftora riser plug-in offline into an audio file, driving it as a\n"
                   "host does; or a pack of risers from a recipe.",
        "liftora-render" };

    std::string input, output, statePath, saveState, spectrogram, recipe, preset;
    std::string silence, bars, bpm, beatsPerBar, channels, sampleRate, block, bits, seed, plugin, song, startBar;
    std::array<std::string, LevelTarget::numKinds> targets; // by the kinds' order
    std::vector<std::string> sets, sweeps, curves;
    bool quiet = false, listPresets = false;

    // The options by their long name, with the dashes: "-o,--output" is found as "--output". The
    // checks on what goes with --pack and --list-presets walk this map, so an option missing from
    // it escapes them.
    std::map<std::string, CLI::Option*> byName;

    CLI::Option* add (const std::string& names, std::string& target, const std::string& valueName, const std::string& description)
    {
        auto* option = app.add_option (names, target, description)->option_text (valueName);
        byName[option->get_name()] = option;
        return option;
    }

    CLI::Option* addRepeated (const std::string& names, std::vector<std::string>& target, const std::string& valueName, const std::string& description)
    {
        // An option bound to a vector would otherwise take the arguments that follow as further
        // values. With "--set a=1 b=2", b=2 is now left over and refused as unexpected, and a
        // second value needs its own --set.
        auto* option = app.add_option (names, target, description)->option_text (valueName)->allow_extra_args (false);
        byName[option->get_name()] = option;
        return option;
    }

    Parser()
    {
        app.get_formatter()->column_width (nameColumn);
        app.allow_extras(); // refused after parsing, naming the first of them
        app.set_help_flag ("-h,--help", "this help");
        app.set_version_flag ("--version", versionText(), "the program's version");

        // The help and the check are built from the same list, so another kind of plug-in shows up
        // in both.
        juce::StringArray plugins;
        for (const auto& kind : pluginKinds())
            plugins.add (kind.option);
        add ("--plugin", plugin, plugins.joinIntoString ("|").toStdString(), "the plug-in to render: Liftora, or Liftora\nSync, which follows the song (--bpm or --song)\n(default liftora)  e.g. --plugin sync")
            ->check (oneOf (plugins));
        auto* inputOption = add ("--input", input, "FILE", "audio to process: mono or stereo WAV, FLAC\nor AIFF, " + span (Rules::sampleRate) + " Hz\n  e.g. --input drums.wav");
        auto* silenceOption = add ("--silence", silence, "SECONDS", "generate silence to process, up to " + numberText (Limits::longestRenderSeconds).toStdString() + " s\n  e.g. --silence 8")
                                  ->check (aboveZero ("a length in seconds"));
        add ("--bars", bars, "N", "with --bpm: N bars of silence (N x beats x 60 /\nBPM seconds, to the nearest sample); with\n--input: the length the file must have\n  e.g. --bars 8 --bpm 128  (720000 samples at 48 kHz)")
            ->check (aboveZero ("a number of bars"));
        auto* bpmOption = add ("--bpm", bpm, "B", "tempo, " + span (Rules::tempo) + "; WAV files carry it for DAWs\n  e.g. --bpm 174")
                              ->check (number (Rules::tempo, "a tempo"));
        // An exclusion in CLI11 works both ways, so it is declared on one of the two options only.
        add ("--song", song, "BAR:BPM[:N/D],...", "instead of --bpm: tempo and meter from bars\non, the first at bar 1, a meter carried on\nwhen left out; WAV files carry those the render\nstarts with  e.g. --song 1:120:4/4,5:140:3/4,9:140:7/8")
            ->excludes (bpmOption);
        add ("--start-bar", startBar, "N", "the song's bar the render starts on (default 1)\n  e.g. --start-bar 5")
            ->check (number (Rules::startBar, "a whole number"));
        // That this needs --bpm and does not go with --song is checked in parseCommandLine(),
        // where the message can say what to add.
        add ("--beats-per-bar", beatsPerBar, "N", "beats in a bar, " + span (Rules::beatsPerBar) + " (default " + std::to_string (Tempo {}.beatsPerBar) + ")\n  e.g. --beats-per-bar 3")
            ->check (number (Rules::beatsPerBar, "a whole number"));
        // This and --sample-rate describe generated silence. An input file brings its own, hence
        // the exclusion.
        add ("--channels", channels, Rules::channelCounts().joinIntoString ("|").toStdString(), "channels of the silence (default 2)\n  e.g. --channels 1")
            ->check (oneOf (Rules::channelCounts()))
            ->excludes (inputOption);
        add ("--sample-rate", sampleRate, "HZ", "rate of the silence, " + span (Rules::sampleRate) + "\n(default 48000)  e.g. --sample-rate 44100")
            ->check (number (Rules::sampleRate, "a whole number"))
            ->excludes (inputOption);
        add ("--block", block, "N", "block size, " + span (Rules::blockSize) + " (default " + std::to_string (RenderOptions {}.blockSize) + "); the noise\ndepends on it, so a take is its seed and block\n  e.g. --block 256")
            ->check (number (Rules::blockSize, "a whole number"));
        // Only the number is checked here; whether it suits the output's format depends on another
        // option.
        add ("--bits", bits, bitDepths().joinIntoString ("|").toStdString(), "sample format; 32 is float, WAV only\n(default 24)  e.g. --bits 16")
            ->check (oneOf (bitDepths()));
        // The name is not checked while parsing, because the presets depend on --plugin, which may
        // come later on the line.
        auto* presetOption = add ("--preset", preset, "NAME", "start from a factory preset (--list-presets);\n--set, --sweep and --curve change it further\n  e.g. --preset \"Classic Sweep\"");
        addRepeated ("--set", sets, "NAME=VALUE", "hold a parameter (see below)\n  e.g. --set freq=800 --set tone=P");
        addRepeated ("--sweep", sweeps, "NAME=A:B[:lin|exp]", "move a parameter from A to B over the render\n  e.g. --sweep freq=200:8000:exp");
        addRepeated ("--curve", curves, "NAME=POS:VALUE[:exp],...", "breakpoints; POS is a fraction 0..1 of the\nrender or, with --bpm or --song, bars like\n6.5b; ':exp' makes the segment arriving there\nexponential  e.g. --curve noise=0b:-36,2b:-6");
        // One level target at most.
        std::vector<CLI::Option*> targetOptions;
        // The texts and LevelTarget::kinds() share one order, and parseCommandLine() relies on it
        // to match them again.
        for (size_t i = 0; i < targets.size(); ++i)
        {
            const auto& kind = LevelTarget::kinds()[i];
            auto* option = add (kind.option, targets[i], juce::String (kind.unit).toUpperCase().toStdString(), kind.help)->check (number (Rules::level, "a level"));
            // Each option excludes all those before it, which covers every pair: the second
            // excludes the first, the third the first and the second.
            for (auto* earlier : targetOptions)
                earlier->excludes (option);
            targetOptions.push_back (option);
        }
        add ("--seed", seed, "N", "the noise's seed; without one a seed is\nchosen, printed and kept in the file's tags\n  e.g. --seed 1")
            ->check (number (Rules::seed, "a whole number"));
        add ("--state", statePath, "FILE", "start from a state the plug-in saved\n  e.g. --state riser.state")
            ->excludes (presetOption);
        add ("--save-state", saveState, "FILE", "write the plug-in's state at the end\n  e.g. --save-state riser.state");
        add ("--spectrogram", spectrogram, "FILE.png", "draw the output's spectrogram\n  e.g. --spectrogram riser.png");
        add ("-o,--output", output, "FILE", "the output; .wav, .flac, .aiff or .aif picks\nthe format; a pack's folder  e.g. -o riser.flac");
        add ("--pack", recipe, "RECIPE.json", "render every riser x tempo of a recipe into the\nfolder -o DIR (created if missing), with\npack.json and contact-sheet.png\n  e.g. --pack risers.json -o out");
        // Left out of byName, which is why --quiet may be combined with --pack and --list-presets.
        app.add_flag ("--quiet", quiet, "no progress bar (it is drawn on a terminal only)");
        byName["--list-presets"] = app.add_flag ("--list-presets", listPresets, "list the factory presets with what each is for\n(Liftora Sync's with --plugin sync)");
        // --silence and --bars are a clash too, but --bars is allowed with --input, as the length
        // the file must have; parseCommandLine() sorts that out.
        silenceOption->excludes (inputOption);

        app.footer (footer());
    }

    // A plug-in's parameters, a line each, then what its choices mean.
    static std::string parameterLines (const PluginKind& plugin)
    {
        // The lines of the parameters and the meanings of the choices are gathered apart in one
        // pass, so that the meanings follow after the whole table.
        std::string text, choices;
        int idWidth = 8;
        // The column fits the longest name plus a space, and is 8 wide at least: a name of 10
        // characters makes it 11.
        for (const auto& parameter : plugin.parameters)
            idWidth = juce::jmax (idWidth, static_cast<int> (std::strlen (parameter.id)) + 1);
        for (const auto& parameter : plugin.parameters)
        {
            const auto& labels = parameter.choices;
            juce::String line = "  " + juce::String (parameter.id).paddedRight (' ', idWidth);
            if (parameter.labelsAreNumbers())
            {
                // Given by its label: the numbers are what they count.
                line << labels.joinIntoString (", ") << " " << parameter.unit;
                // The default is an index into the labels and is shown as its label, the form the
                // user has to give. The space added first keeps a gap when the line already
                // reaches column 44, where padding adds nothing.
                line = (line + " ").paddedRight (' ', 44) + "default " + labels[static_cast<int> (parameter.defaultValue)];
            }
            else
            {
                line << rangeText (parameter) << " " << (labels.isEmpty() ? juce::String (parameter.unit) : "(" + labels.joinIntoString (", ") + ")");
                // Here the space is added only to a line that has reached column 44; a shorter one
                // gets its gap from the padding.
                line = (line + (line.length() >= 44 ? " " : "")).paddedRight (' ', 44) + "default " + numberText (parameter.defaultValue);
                if (! labels.isEmpty())
                {
                    // Shows both forms that are accepted, the number and the label, as in "default
                    // 1 (P)" for a choice whose second label is P.
                    line << " (" << labels[static_cast<int> (parameter.defaultValue)] << ")";
                    choices += wrapped ("  " + juce::String (parameter.id) + ": " + parameter.meaning + " (0 to " + juce::String (labels.size() - 1) + ", or "
                                        + labels.joinIntoString (", ") + (plugin.choicesIgnoreCase ? ", any case" : "") + ")");
                }
            }
            text += line.trimEnd().toStdString() + "\n";
        }
        return text + choices;
    }

    // Within 80 columns, continued lines indented.
    static std::string wrapped (const juce::String& line)
    {
        std::string text;
        juce::String current;
        juce::StringArray words;
        words.addTokens (line.trimStart(), " ", "");
        current = "  ";
        for (const auto& word : words)
        {
            // A line of 70 characters takes a word of 8, which makes 79 with the space, but not
            // one of 9. The test for more than 4 lets a word too long for any line follow the
            // indent instead of leaving an empty line before it.
            if (current.length() > 4 && current.length() + 1 + word.length() > 79)
            {
                text += current.trimEnd().toStdString() + "\n";
                current = "    ";
            }
            // No space is put before the first word of a line, which follows the indent directly.
            current << (current.trim().isEmpty() ? "" : " ") << word;
        }
        return text + current.toStdString() + "\n";
    }

    static std::string footer()
    {
        std::string text = "Parameters for --set, --sweep and --curve (range, unit, default):\n";
        text += parameterLines (liftoraKind());
        // Liftora's parameters come first, without a heading. The comparison is by address, so it
        // holds only while liftoraKind() returns the very element of pluginKinds(); a copy would
        // be listed twice.
        for (const auto& kind : pluginKinds())
            if (&kind != &liftoraKind())
                text += "\n" + juce::String (kind.name).toStdString() + "'s (--plugin " + kind.option + "), its rise in bars of the song:\n" + parameterLines (kind);
        text += "\n"
                "Each parameter takes one --set, --sweep or --curve. Every output is written\n"
                "beside its destination and moved into place only when all are complete: a\n"
                "failure or Ctrl-C leaves existing files as they were. A replaced file keeps\n"
                "its permissions. Runs that move files into one folder take turns: a second\n"
                "waits for the first to finish moving its files (and says so on a terminal\n"
                "after a second); Ctrl-C still stops it, with nothing written.\n"
                "Only a regular file is replaced; a folder moved during the render gets\n"
                "nothing. Paths mean what they mean to the shell; numbers are decimal.\n"
                "Exit status: 0 done, 1 failed, 2 wrong usage, 128+N stopped by signal N,\n"
                "3 printing to standard output or standard error failed after every output\n"
                "was written: a closed pipe (it ends quietly, as the core utilities do), a\n"
                "full disk or a closed stream (one line says which). The take is written whole.\n"
                "\n"
                "Examples:\n"
                "  liftora-render --bars 8 --bpm 128 --set tone=P --set mix=100 \\\n"
                "      --sweep freq=200:3000:exp --loudness -14 -o riser.wav\n"
                "  liftora-render --bars 8 --bpm 128 --preset \"Resonant Whistle\" \\\n"
                "      --sweep freq=300:6000:exp -o whistle.wav\n"
                "  liftora-render --input riser.wav --bpm 128 --sweep freq=300:5000:exp \\\n"
                "      -o riser-lifted.wav\n"
                "  liftora-render --plugin sync --song 1:128:4/4,5:140:3/4 --bars 8 \\\n"
                "      --set length=8 --set curve=slow-fast -o sync-take.wav\n"
                "  liftora-render --pack docs/riser-pack.json -o out/pack";
        return text;
    }
};

// CLI11's own wording, reworded where it would puzzle a user.
juce::String messageFor (const CLI::ParseError& error)
{
    auto what = fromUtf8 (error.what());
    const auto name = fromUtf8 (error.get_name());

    // The cases rest on CLI11's error names and wording. "--bpm: At Most 1 ..." becomes "--bpm is
    // given more than once; give it once"; if a CLI11 update changed those words, the text would
    // fall through to "needs a value".
    if (name == "ArgumentMismatch")
    {
        const auto option = what.upToFirstOccurrenceOf (":", false, false);
        if (what.contains ("At Most"))
            return option + " is given more than once; give it once";
        return option + " needs a value";
    }
    // Turns "--song excludes --bpm" into "--song cannot be combined with --bpm".
    if (name == "ExcludesError")
        return what.replace (" excludes ", " cannot be combined with ");
    return what;
}

std::optional<double> numberFrom (const std::string& text)
{
    // Empty text, as left by an option that was not given, has no number. parseCommandLine()
    // dereferences the result only for options that were given, whose text the validators have
    // already read as a number.
    return text.empty() ? std::nullopt : parseNumber (fromUtf8 (text));
}
} // namespace

std::string versionText()
{
    return std::string ("liftora-render ") + LIFTORA_VERSION;
}

std::string presetListText (const PluginKind& plugin)
{
    std::string text;
    // A preset's name has to be shorter than 18 characters, or no space is left before its
    // description.
    for (const auto& preset : plugin.presets)
        text += (juce::String (preset.name).paddedRight (' ', 18) + preset.description + "\n").toStdString();
    return text;
}

std::string helpText()
{
    Parser parser;
    return parser.app.help();
}

// Parses the words first, then checks which options go together, and only then fills in the
// options. The command line is to be used only when the result is ok: a failure may leave it
// partly filled.
juce::Result parseCommandLine (const std::vector<std::string>& arguments, CommandLine& commandLine)
{
    commandLine = {};
    Parser parser;

    // CLI11 takes the first entry as the program's name and does not parse it. The pointers are
    // into the caller's strings, which live through the call.
    std::vector<const char*> argv { "liftora-render" };
    for (const auto& argument : arguments)
        argv.push_back (argument.c_str());

    try
    {
        parser.app.parse (static_cast<int> (argv.size()), argv.data());
    }
    catch (const CLI::CallForHelp&)
    {
        commandLine.action = CommandLine::Action::help;
        return juce::Result::ok();
    }
    catch (const CLI::CallForVersion&)
    {
        commandLine.action = CommandLine::Action::version;
        return juce::Result::ok();
    }
    catch (const CLI::ParseError& error)
    {
        return juce::Result::fail (messageFor (error));
    }

    // The loop returns in its first round, so only the first leftover is named. A lone "-" counts
    // as an argument, not as an option.
    for (const auto& extra : parser.app.remaining())
        return juce::Result::fail ((extra.size() > 1 && extra[0] == '-' ? "unknown option '" : "unexpected argument '") + shortened (fromUtf8 (extra)) + "'");

    // at() throws for a name that is not in byName, so this may be asked only about options
    // registered there; --quiet is not one.
    const auto given = [&parser] (const char* name)
    { return parser.byName.at (name)->count() > 0; };

    commandLine.quiet = parser.quiet;
    auto& options = commandLine.options;
    // Settled before the rest, because the list of presets, the need for a tempo, --preset and all
    // automation depend on the plug-in.
    if (given ("--plugin"))
        commandLine.plugin = options.plugin = findPluginKind (fromUtf8 (parser.plugin));
    const auto& plugin = *options.plugin;

    if (parser.listPresets)
    {
        // The map is sorted, so with several options that do not apply the message names the first
        // by name, not the first given.
        for (const auto& [name, option] : parser.byName)
            if (name != "--list-presets" && name != "--plugin" && option->count() > 0)
                return juce::Result::fail ("--list-presets lists the presets and takes no other option; " + fromUtf8 (name) + " does not apply");
        commandLine.action = CommandLine::Action::listPresets;
        return juce::Result::ok();
    }
    // Read before --pack is handled, since the same option then names the pack's folder.
    if (given ("--output"))
        options.output = pathOf (parser.output);

    if (given ("--pack"))
    {
        // A pack takes every setting from its recipe: only the folder and the progress bar are left.
        for (const auto& [name, option] : parser.byName)
            if (name != "--pack" && name != "--output" && option->count() > 0)
                return juce::Result::fail ("with --pack, the recipe holds the settings; " + fromUtf8 (name) + " does not apply");
        if (! given ("--output"))
            return juce::Result::fail ("give the folder for the pack: --pack RECIPE.json -o DIR");
        commandLine.action = CommandLine::Action::pack;
        commandLine.recipe = pathOf (parser.recipe);
        // A pack ends here: the checks below are for a single render and would ask for an input or
        // a length.
        return juce::Result::ok();
    }

    const auto haveInput = given ("--input"), haveSilence = given ("--silence"), haveBars = given ("--bars");
    const auto haveTempo = given ("--bpm") || given ("--song");
    if (! haveInput && ! haveSilence && ! haveBars)
        return juce::Result::fail ("give one of --input FILE, --silence SECONDS or --bars N --bpm B");
    // --input with --silence has already been refused while parsing, and --input with --bars is
    // allowed.
    if (haveSilence && haveBars)
        return juce::Result::fail ("--silence and --bars both set the length; give one");
    // Has to come before the next check, which would tell a user of --song to add --bpm, and those
    // two exclude each other.
    if (given ("--beats-per-bar") && given ("--song"))
        return juce::Result::fail ("--beats-per-bar is the meter of --bpm; a song gives its meters (BAR:BPM:N/D)");
    if (given ("--beats-per-bar") && ! given ("--bpm"))
        return juce::Result::fail ("--beats-per-bar needs a tempo: add --bpm B");
    // Comes before the check for --bars, so a plug-in that follows a song gives that as the reason
    // even when --bars is there too.
    if (plugin.followsSong && ! haveTempo)
        return juce::Result::fail (juce::String (plugin.name) + " follows a song: give its tempo with --bpm B or --song BAR:BPM[:N/D],...");
    if (haveBars && ! haveTempo)
        return juce::Result::fail ("--bars needs a tempo: add --bpm B");
    if (given ("--start-bar") && ! haveTempo)
        return juce::Result::fail ("--start-bar is a bar of the song: add --bpm B or --song BAR:BPM[:N/D],...");
    if (! given ("--output"))
        return juce::Result::fail ("give the output file with -o FILE");

    if (haveInput)
        options.input = pathOf (parser.input);
    if (haveSilence)
        options.silenceSeconds = *numberFrom (parser.silence);
    if (haveBars)
        options.bars = numberFrom (parser.bars);
    // A tempo without --beats-per-bar gets 4 beats. The help prints the default from Tempo itself,
    // so the two have to agree.
    if (given ("--bpm"))
        options.tempo = Tempo { *numberFrom (parser.bpm), given ("--beats-per-bar") ? static_cast<int> (*numberFrom (parser.beatsPerBar)) : 4 };
    if (given ("--song"))
        if (auto song = Song::parse (fromUtf8 (parser.song), options.song); song.failed())
            return juce::Result::fail ("--song: " + song.getErrorMessage());
    if (given ("--start-bar"))
        options.startBar = static_cast<int> (*numberFrom (parser.startBar));
    if (given ("--channels"))
        options.numChannels = static_cast<int> (*numberFrom (parser.channels));
    if (given ("--sample-rate"))
        options.sampleRate = numberFrom (parser.sampleRate);
    if (given ("--block"))
        options.blockSize = static_cast<int> (*numberFrom (parser.block));
    if (given ("--bits"))
        options.bitDepth = static_cast<int> (*numberFrom (parser.bits));
    // The seed passes through a double, which holds every whole number exactly only up to 2^53;
    // Rules::seed decides which ones get this far.
    if (given ("--seed"))
        options.seed = static_cast<juce::int64> (*numberFrom (parser.seed));

    // The exclusions between the targets leave at most one given, so no target overwrites another
    // here.
    for (size_t i = 0; i < parser.targets.size(); ++i)
        if (const auto& kind = LevelTarget::kinds()[i]; given (kind.option))
            options.target = LevelTarget { kind.kind, *numberFrom (parser.targets[i]) };

    if (given ("--preset"))
    {
        options.preset = plugin.findPreset (fromUtf8 (parser.preset));
        // The message ends with the command that lists the right presets, including --plugin when
        // it is not Liftora.
        if (options.preset == nullptr)
            return juce::Result::fail ("--preset: no factory preset " + (&plugin == &liftoraKind() ? juce::String() : "of " + juce::String (plugin.name) + " ") + "is named '"
                                       + shortened (fromUtf8 (parser.preset)) + "' (liftora-render " + (&plugin == &liftoraKind() ? juce::String() : "--plugin " + juce::String (plugin.option) + " ")
                                       + "--list-presets lists them)");
    }
    if (given ("--state"))
        options.stateToLoad = pathOf (parser.statePath);
    if (given ("--save-state"))
        options.stateToSave = pathOf (parser.saveState);
    if (given ("--spectrogram"))
        options.spectrogram = pathOf (parser.spectrogram);

    // Automation in the order given, so that a message can name both of two that collide.
    struct Source
    {
        const char* option;
        // A reference into the parser, which outlives the loop below.
        const std::vector<std::string>& values;
        juce::Result (*parse) (const juce::String&, Automation&);
    };
    // All --set values come first, then --sweep, then --curve, each group in the order given:
    // "--curve ... --set ..." stores the --set first.
    for (const auto& source : { Source { "--set", parser.sets, parseSetting }, Source { "--sweep", parser.sweeps, parseSweep }, Source { "--curve", parser.curves, parseCurve } })
        for (const auto& value : source.values)
        {
            Automation automation;
            // Has to be set before parsing, which looks up the parameter's name, range and labels
            // in this plug-in; an Automation starts out with Liftora.
            automation.plugin = &plugin;
            automation.source = juce::String (source.option) + " " + shortened (fromUtf8 (value));
            if (auto parsed = source.parse (fromUtf8 (value), automation); parsed.failed())
                return juce::Result::fail (automation.source + ": " + parsed.getErrorMessage());
            // Two entries for the same parameter are both stored here; each keeps its source so
            // that a later message can name them.
            options.automation.push_back (std::move (automation));
        }

    return juce::Result::ok();
}
