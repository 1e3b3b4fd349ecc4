// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioInput.h"
#include "Automation.h"
#include "Outputs.h"
#include "Plugins.h"
#include "Presets.h"
#include "Rules.h"
#include "Song.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

/** One tempo in N/4 (--bpm, --beats-per-bar, a recipe's tempos); the render plays it as a song
    of one entry (Song). */
struct Tempo
{
    double bpm = 120.0;
    int beatsPerBar = 4;

    double secondsPerBar() const { return beatsPerBar * 60.0 / bpm; }
};

class LevelMeter;

/** What the finished render is scaled to, by one gain. */
struct LevelTarget
{
    enum class Kind
    {
        peak, // sample peak, dBFS
        truePeak, // dBTP, 4x oversampled (libebur128)
        loudness // integrated, LUFS (EBU R128)
    };

    /** Everything that tells one kind from the others, in one place. */
    struct KindInfo
    {
        Kind kind;
        const char* option; // on the command line
        const char* field; // in a recipe
        const char* unit;
        const char* help; // the option's text in --help
        const char* measured; // how a summary names what was measured
        bool needsTruePeak; // the meter oversamples for it
        /** What a pass measured, in the unit; nothing when it cannot be measured. */
        std::optional<double> (*measure) (const LevelMeter& meter);
        const char* unmeasurable; // why not
    };
    static constexpr size_t numKinds = 3;
    static const std::array<KindInfo, numKinds>& kinds();

    Kind kind = Kind::peak;
    double value = 0.0;

    const KindInfo& info() const;
    juce::String describe() const; // "--loudness -14 LUFS"
};

/** A render as asked for, on the command line or by one riser of a recipe. Nothing in it has been
    checked against the files it names. */
struct RenderOptions
{
    juce::File input; // no file: render silence
    double silenceSeconds = 0.0;
    std::optional<double> bars; // with a tempo, the length of the silence; with an input, must match it
    std::optional<Tempo> tempo; // one tempo and meter (--bpm)
    std::vector<SongChange> song; // or a song's map (--song); empty for none
    std::optional<int> startBar; // the song's bar the render starts on; 1 unless given
    const PluginKind* plugin = &liftoraKind();
    std::optional<int> numChannels; // of the silence; 2 unless given
    std::optional<double> sampleRate; // of the silence; 48000 unless given
    int blockSize = 512;
    int bitDepth = 24; // 16, 24, or 32 for 32-bit float (WAV only)
    const PluginPreset* preset = nullptr; // of the plug-in's bank: the values to start from; automation changes them further
    std::vector<Automation> automation;
    std::optional<LevelTarget> target;
    juce::File stateToLoad;
    juce::File stateToSave;
    std::optional<juce::int64> seed;
    juce::File output;
    juce::File spectrogram;
    int thumbnailWidth = 0; // above 0: the summary carries a spectrogram of this size
    int thumbnailHeight = 0;
    bool destinationsChecked = false; // by a caller that checks many at once (a pack)
};

/** An audio file to process, as its header describes it, open for reading. */
struct InputFile
{
    juce::File file;
    std::shared_ptr<AudioInput> audio; // read through this one handle, pass after pass
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 numSamples = 0;
};

/** A render with everything resolved and checked: rendering it reads only the input's samples
    and fails only on the machine's own faults (a full disk, an interrupt). */
struct RenderPlan
{
    std::optional<InputFile> input;
    int numChannels = 2;
    double sampleRate = 48000.0;
    juce::int64 numSamples = 0;
    int blockSize = 512;
    int bitDepth = 24;
    FileFormat format = FileFormat::wav;
    const PluginKind* plugin = &liftoraKind();
    const PluginPreset* preset = nullptr; // set before the automation, over the state or the defaults
    std::vector<Automation> automation; // positions as fractions of the render
    std::optional<LevelTarget> target;
    juce::MemoryBlock state; // a saved state to start from; empty for the defaults
    std::optional<Song> song; // a tempo, or a song's map; the playhead of a plug-in that follows it
    double beats = 0.0; // with a song: the quarter notes the file's tags say it holds
    juce::int64 seed = 1;
    bool seedChosen = false; // picked by the tool because none was given
    juce::File output;
    juce::File stateToSave;
    juce::File spectrogram;
    // Their folders, held since they were checked (none for a pack's files: the pack holds its folder).
    Destination outputDestination, stateDestination, spectrogramDestination;
    int thumbnailWidth = 0;
    int thumbnailHeight = 0;
    juce::StringArray warnings; // what the user should know before the render starts

    double seconds() const { return static_cast<double> (numSamples) / sampleRate; }
    /** Seed and block size: together they make a take reproducible. */
    juce::String takeText() const;
};

/** Checks options against each other and against the files they name (headers only), and
    resolves them into a plan. A failure's message says what is wrong and with what; isUsageError
    tells a contradiction among the options themselves from a problem with a file. */
juce::Result planRender (const RenderOptions& options, RenderPlan& plan, bool* isUsageError = nullptr);

/** True when both name the same file: the same path, or one file under two names. */
bool isSameFile (const juce::File& a, const juce::File& b);

/** Refuses a destination the system would not let be written (a missing or read-only folder, a
    name too long, a link loop, a trailing slash), a folder itself, anything else that is not a
    regular file (a device, a pipe), or one of inputs, with the system's own reason. held, when
    given, keeps its folder open for staging. */
juce::Result checkDestination (const juce::File& destination, const std::vector<juce::File>& inputs, Destination* held = nullptr);

/** Reads an audio file's header; refuses what the renderer cannot process. */
juce::Result readInputHeader (const juce::File& file, InputFile& input);

/** A saved state the plug-in restores, with at least one of its parameters in it. */
juce::Result checkSavedState (const juce::File& file, juce::MemoryBlock& state, const PluginKind& plugin = liftoraKind());
