// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncProcessor.h"
#include "InPlaceEffect.h"
#include "StateBlock.h"
#include "TableParameter.h"
#include "SyncEditor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
std::array<const char*, LiftoraSyncProcessor::numParameters> makeParameterIds()
{
    std::array<const char*, LiftoraSyncProcessor::numParameters> ids {};
    auto next = ids.begin();
    for (const auto* row : syncSharedRows)
        *next++ = row->id;
    for (const auto& row : syncParameterTable)
        *next++ = row.id;
    return ids;
}
} // namespace

const std::array<const char*, LiftoraSyncProcessor::numParameters>& LiftoraSyncProcessor::parameterIds() noexcept
{
    static const auto ids = makeParameterIds();
    return ids;
}

LiftoraSyncProcessor::LiftoraSyncProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout())
{
    for (size_t i = 0; i < numParameters; ++i)
        values[i] = apvts.getRawParameterValue (parameterIds()[i]);
}

juce::AudioProcessorValueTreeState::ParameterLayout LiftoraSyncProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;

    // The shared rows exactly as Liftora makes them.
    for (const auto* row : syncSharedRows)
        parameters.push_back (TableParameter::make (*row));

    // Sync's own: a choice lists its labels, the start bar counts whole bars, the rest are numbers.
    for (const auto& row : syncParameterTable)
    {
        const juce::ParameterID id { row.id, 1 };

        if (row.numChoices() > 0)
        {
            juce::StringArray labels;
            for (int i = 0; i < row.numChoices(); ++i)
                labels.add (row.choices[static_cast<size_t> (i)]);
            parameters.push_back (std::make_unique<juce::AudioParameterChoice> (id, row.name, labels, static_cast<int> (row.defaultValue)));
        }
        else if (row.interval == 1.0f && row.skew == 1.0f)
        {
            parameters.push_back (std::make_unique<juce::AudioParameterInt> (
                id, row.name, static_cast<int> (row.start), static_cast<int> (row.end), static_cast<int> (row.defaultValue)));
        }
        else
        {
            parameters.push_back (std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.start, row.end, row.interval, row.skew), row.defaultValue, TableParameter::numberText()));
        }
    }

    return { parameters.begin(), parameters.end() };
}

void LiftoraSyncProcessor::applyPreset (const SyncPreset& preset)
{
    const auto presetValues = syncPresetValues (preset);
    for (size_t i = 0; i < numParameters; ++i)
    {
        auto* parameter = apvts.getParameter (parameterIds()[i]);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (presetValues[i]));
    }
}

const juce::String LiftoraSyncProcessor::getName() const { return "Liftora Sync"; }
bool LiftoraSyncProcessor::acceptsMidi() const { return false; }
bool LiftoraSyncProcessor::producesMidi() const { return false; }
bool LiftoraSyncProcessor::isMidiEffect() const { return false; }
double LiftoraSyncProcessor::getTailLengthSeconds() const { return 0.0; }

int LiftoraSyncProcessor::getNumPrograms() { return 1; }
int LiftoraSyncProcessor::getCurrentProgram() { return 0; }
void LiftoraSyncProcessor::setCurrentProgram (int) {}
const juce::String LiftoraSyncProcessor::getProgramName (int) { return "Untitled"; }
void LiftoraSyncProcessor::changeProgramName (int, const juce::String&) {}

bool LiftoraSyncProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* LiftoraSyncProcessor::createEditor() { return new LiftoraSyncEditor (*this); }

void LiftoraSyncProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    preparedSampleRate = sampleRate;
    preparedBlockSize = samplesPerBlock;
    riser.prepare (sampleRate, samplesPerBlock, getTotalNumOutputChannels());
    lastPosition = {};
    updateSettings();
}

void LiftoraSyncProcessor::releaseResources() {}

void LiftoraSyncProcessor::reset()
{
    // At the prepared size the engines only clear their filters: hosts may call this on the audio thread.
    if (preparedSampleRate > 0.0)
        riser.prepare (preparedSampleRate, preparedBlockSize, getTotalNumOutputChannels());
    lastPosition = {}; // the transport may have moved while the host held the processing
}

juce::AudioPlayHead::PositionInfo LiftoraSyncProcessor::continuedPosition (juce::AudioPlayHead::PositionInfo position, int numSamples, double sampleRate) noexcept
{
    if (! position.getIsPlaying() || sampleRate <= 0.0)
        return position;

    if (const auto samples = position.getTimeInSamples())
        position.setTimeInSamples (*samples + numSamples);
    if (const auto seconds = position.getTimeInSeconds())
        position.setTimeInSeconds (*seconds + numSamples / sampleRate);

    const auto ppq = position.getPpqPosition();
    const auto bpm = position.getBpm();
    if (! ppq.hasValue() || ! bpm.hasValue())
        return position;

    const auto next = *ppq + numSamples / sampleRate * *bpm / 60.0;
    position.setPpqPosition (next);

    // The bars move on with it, counted as SongTime counts them in the current meter.
    auto beatsPerBar = 4.0;
    if (const auto signature = position.getTimeSignature(); signature.hasValue() && signature->numerator > 0 && signature->denominator > 0)
        beatsPerBar = 4.0 * signature->numerator / signature->denominator;
    const auto wholeBars = [beatsPerBar] (double beats)
    { return static_cast<juce::int64> (std::floor (beats / beatsPerBar + SongTime::gridTolerance / SongTime::gridStepsPerBeat)); };

    juce::int64 crossed = 0;
    if (const auto barStart = position.getPpqPositionOfLastBarStart())
    {
        crossed = std::max (juce::int64 { 0 }, wholeBars (next - *barStart));
        position.setPpqPositionOfLastBarStart (*barStart + static_cast<double> (crossed) * beatsPerBar);
    }
    else
    {
        crossed = wholeBars (next) - wholeBars (*ppq);
    }

    if (const auto barCount = position.getBarCount())
        position.setBarCount (*barCount + crossed);

    return position;
}

void LiftoraSyncProcessor::updateSettings() noexcept
{
    // setSyncSettings asks for the parameters in host order, so the one after the last is tried
    // first: a search by name for each of them on every block cost Sync 3 % of its block.
    size_t next = 0;
    setSyncSettings (riser.settings, [this, &next] (const char* id)
        {
            const auto& ids = parameterIds();
            if (next >= ids.size() || (id != ids[next] && std::strcmp (id, ids[next]) != 0))
                next = static_cast<size_t> (std::find_if (ids.begin(), ids.end(), [id] (const char* other)
                                                { return std::strcmp (id, other) == 0; })
                                            - ids.begin());
            return values[next++]->load (std::memory_order_relaxed); });
}

void LiftoraSyncProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    InPlaceEffect::process (*this, buffer, [this] (juce::AudioBuffer<float>& channels)
        {
            // Read for every block: a host may change a parameter on any thread, and the song
            // position of the block's first sample is what the riser needs.
            updateSettings();

            juce::Optional<juce::AudioPlayHead::PositionInfo> position;
            if (auto* head = getPlayHead())
                position = head->getPosition();

            if (! position.hasValue() && lastPosition.hasValue())
                position = continuedPosition (*lastPosition, lastBlockSamples, preparedSampleRate);

            lastPosition = position;
            lastBlockSamples = channels.getNumSamples();

            riser.process (channels, position); });
}

void LiftoraSyncProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = apvts.copyState();

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void LiftoraSyncProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The block comes from the host's project and may be anything: every check fails silently,
    // and the tree is only replaced once the whole document has been read.
    auto newState = readState (data, sizeInBytes);

    if (newState.isValid())
        apvts.replaceState (newState);
}

juce::ValueTree LiftoraSyncProcessor::readState (const void* data, int sizeInBytes) const
{
    static const juce::StringArray ids (parameterIds().data(), static_cast<int> (numParameters));

    // Liftora's state has another root element: it is not taken.
    auto tree = StateBlock::readTree (data, sizeInBytes, stateType, ids);

    if (tree.isValid())
        StateBlock::completeTree (tree, ids, [this] (const juce::String& id)
            { return apvts.getRawParameterValue (id)->load(); });

    return tree;
}

bool LiftoraSyncProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return InPlaceEffect::isLayoutSupported (layouts);
}
