// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SyncPresets.h"
#include "SyncRiser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Liftora Sync: Liftora's engine with its frequency driven by the host's song position.

    Its parameters are the rows it shares with Liftora (syncSharedRows) followed by its own
    (syncParameterTable), in that host order. Every block reads them into the riser's settings and
    hands the riser the playhead's position for the block's first sample. */
class LiftoraSyncProcessor : public juce::AudioProcessor
{
public:
    LiftoraSyncProcessor();

    static constexpr std::size_t numParameters = syncSharedRows.size() + syncParameterTable.size();

    /** Every parameter's identifier in host order. */
    static const std::array<const char*, numParameters>& parameterIds() noexcept;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The parameter tree a saved-state block would restore, made safe and complete, or an invalid
        tree when the block would be ignored (not Sync's, or not readable). */
    juce::ValueTree readState (const void* data, int sizeInBytes) const;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** Where a block after one at `position`, `numSamples` long, starts, when the host says nothing
        more: a playing song has moved on at its tempo, a stopped one stands. */
    static juce::AudioPlayHead::PositionInfo continuedPosition (juce::AudioPlayHead::PositionInfo position, int numSamples, double sampleRate) noexcept;

    /** Sets every parameter to the preset's value, as a host's change would. */
    void applyPreset (const SyncPreset& preset);

    /** Copies every parameter's current value into the riser's settings. */
    void updateSettings() noexcept;

    juce::AudioProcessorValueTreeState apvts;
    SyncRiser<> riser;

    /** The type of the saved state's root element: Liftora's is "PARAMETERS", so that neither
        plug-in takes the other's state. */
    static constexpr const char* stateType = "LIFTORASYNC";

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The parameters' values in host order, found once: the audio thread reads them in place.
    std::array<std::atomic<float>*, numParameters> values {};

    double preparedSampleRate = 0.0;
    int preparedBlockSize = 0;

    // The latest block's position and length: the next block continues from it when the host
    // gives none (LV2 hosts may send the position only when it changes).
    juce::Optional<juce::AudioPlayHead::PositionInfo> lastPosition;
    int lastBlockSamples = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiftoraSyncProcessor)
};

/** The processor the formats' entry made last on this thread. JUCE's LV2 client makes its
    processor inside its instantiate and keeps it to itself: the bundle's entry takes it from here
    right after, to read the parameters' values (defined with the entry, SyncEntry.cpp). */
LiftoraSyncProcessor*& syncProcessorMadeLast() noexcept;
