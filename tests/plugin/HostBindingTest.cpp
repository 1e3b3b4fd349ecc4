// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioUnitStandIn.h"
#include "PluginProcessor.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>

namespace au = AudioUnitStandIn;

using namespace TestSupport;

namespace
{
using Set = juce::AudioChannelSet;

// Takes a snapshot of each parameter's current value in its own units, read from the atomic that
// the value tree state keeps. Tests compare two snapshots with plain map equality, before and
// after a host call or between two processors.
std::map<juce::String, float> parameterValues (LiftoraAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    // This list is kept by hand: a parameter missing here would drop out of every comparison built
    // on the snapshot. An ID the processor does not know would yield a null pointer, so only
    // registered IDs may be listed.
    for (const auto& id : { noiseID, toneID, mixID, freqID, widthID, peakID, inputID, outputID })
        values[id] = processor.apvts.getRawParameterValue (id)->load();
    return values;
}

// Gives mutable access to the object behind a var, even a const one, because a var only refers to
// its object. An edit made through the result is therefore seen by every var that shares the
// object. The var must hold a DynamicObject and must stay alive while the reference is in use.
juce::DynamicObject& dictionaryOf (const juce::var& classInfo)
{
    auto* dictionary = classInfo.getDynamicObject();
    EXPECT_NE (dictionary, nullptr);
    return *dictionary;
}

// A fresh dictionary with the same entries, so that one test case cannot change another's.
juce::var copyOf (const juce::var& classInfo)
{
    // The object is reference counted. The var on the next line takes the first reference, so the
    // object lives as long as some var holds it, and the raw pointer serves only to fill it.
    auto* copy = new juce::DynamicObject();
    const juce::var result (copy);
    // Copies one level deep: a value that is itself an object would stay shared between the two
    // dictionaries.
    for (const auto& property : dictionaryOf (classInfo).getProperties())
        copy->setProperty (property.name, property.value);
    return result;
}
} // namespace

// Compares the build settings with literals, so that a changed setting fails here instead of
// quietly giving hosts a different plug-in.
TEST (HostBinding, IdentitySettings)
{
    LiftoraAudioProcessor processor;

    // The name is tied to the macro here and the macro to a literal on the next line, so both have
    // to change together.
    EXPECT_EQ (processor.getName(), juce::String (JucePlugin_Name));
    EXPECT_STREQ (JucePlugin_Name, "Liftora");
    EXPECT_STREQ (JucePlugin_AUExportPrefixQuoted, "LiftoraAU");
    EXPECT_EQ (JucePlugin_IsSynth, 0);
    EXPECT_EQ (JucePlugin_WantsMidiInput, 0);
    EXPECT_EQ (JucePlugin_ProducesMidiOutput, 0);
    EXPECT_EQ (JucePlugin_IsMidiEffect, 0);
    EXPECT_EQ (JucePlugin_EditorRequiresKeyboardFocus, 0);
    // With legacy IDs off, a parameter's host ID comes from the hash of its string ID. The Studio
    // One setting below clears the hash's top bit, which the ID test further down relies on for
    // "output".
    EXPECT_EQ (JUCE_FORCE_USE_LEGACY_PARAM_IDS, 0);
    EXPECT_EQ (JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS, 1);
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
#ifdef JucePlugin_PreferredChannelConfigurations
    ADD_FAILURE() << "declared channel configurations would override the accepted layouts";
#endif

    // A saved preset dictionary only restores into a component with the same subtype and maker.
    const auto component = au::ComponentDescription::ofThisPlugIn();
    EXPECT_EQ (component.type, au::fourCharCode ("aufx"));
    EXPECT_EQ (component.subtype, au::fourCharCode ("Lfrs"));
    EXPECT_EQ (component.manufacturer, au::fourCharCode ("Lfta"));
}

// Only mono to mono and stereo to stereo are accepted, judged by the first bus in each direction.
TEST (HostBinding, AcceptedBusLayouts)
{
    struct Case
    {
        const char* name;
        // An empty array means that the direction has no bus at all, while a disabled set is a bus
        // that exists with no channels. Both must be refused, so the table has rows for each.
        juce::Array<Set> ins, outs;
        bool accepted;
    };

    // The discrete rows have the same channel counts as mono and stereo but are refused, so the
    // decision has to compare channel sets and not just counts.
    const Case cases[] {
        { "mono to mono", { Set::mono() }, { Set::mono() }, true },
        { "stereo to stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "extra buses are not looked at", { Set::stereo(), Set::mono() }, { Set::stereo(), Set::quadraphonic() }, true },
        { "mono to stereo", { Set::mono() }, { Set::stereo() }, false },
        { "stereo to mono", { Set::stereo() }, { Set::mono() }, false },
        { "disabled output", { Set::stereo() }, { Set::disabled() }, false },
        { "disabled input, mono output", { Set::disabled() }, { Set::mono() }, false },
        { "disabled input, stereo output", { Set::disabled() }, { Set::stereo() }, false },
        { "no input bus", {}, { Set::stereo() }, false },
        { "no output bus", { Set::stereo() }, {}, false },
        { "two discrete channels are not stereo", { Set::discreteChannels (2) }, { Set::discreteChannels (2) }, false },
        { "stereo to two discrete channels", { Set::stereo() }, { Set::discreteChannels (2) }, false },
        { "one discrete channel is not mono", { Set::discreteChannels (1) }, { Set::discreteChannels (1) }, false },
        { "LCR", { Set::createLCR() }, { Set::createLCR() }, false },
        { "quadraphonic", { Set::quadraphonic() }, { Set::quadraphonic() }, false },
        { "5.1", { Set::create5point1() }, { Set::create5point1() }, false },
    };

    // One processor serves all the cases, because asking whether a layout is supported does not
    // apply it.
    LiftoraAudioProcessor processor;

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.ins;
        layout.outputBuses = c.outs;
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (HostBinding, ChannelConfigurationsAndStreamFormats)
{
    LiftoraAudioProcessor processor;
    au::Instance instance (processor);

    // Each pair is channels in, then channels out: the two layouts the processor accepts.
    const std::vector<au::ChannelConfiguration> expected { { 1, 1 }, { 2, 2 } };
    EXPECT_EQ (instance.channelConfigurations(), expected);

    // Each direction is judged alone. The first pass leaves the input at 2 channels, yet the
    // second pass may still set the output to 1. Whether the two fit together is decided only by
    // initialize.
    for (const auto isInput : { true, false })
    {
        // These counts appear in neither configuration, so they are refused for the input and the
        // output alike.
        for (const auto numChannels : { 0, 3, 6 })
            EXPECT_EQ (instance.setStreamFormat (isInput, numChannels), au::kAudioUnitErr_FormatNotSupported) << numChannels;

        for (const auto numChannels : { 1, 2 })
            EXPECT_EQ (instance.setStreamFormat (isInput, numChannels), au::noErr) << numChannels;
    }
}

// Walks through a refused and then an accepted initialization. The order matters, because the
// second attempt builds on the input format left by the first.
TEST (HostBinding, InitializeAppliesOnlyAcceptedLayouts)
{
    LiftoraAudioProcessor processor;
    au::Instance instance (processor);

    // Each bus alone takes one channel, but together they make mono in with stereo out.
    ASSERT_EQ (instance.setStreamFormat (true, 1), au::noErr);
    // The output format is still at its default of two channels, so the combination is 1 in and 2
    // out.
    EXPECT_EQ (instance.initialize (48000.0, 256), au::kAudioUnitErr_FormatNotSupported);
    EXPECT_FALSE (instance.isInitialized());
    // The refused request must not reach the processor: both of its buses keep the stereo layout
    // they were built with.
    EXPECT_EQ (processor.getBus (true, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getCurrentLayout(), Set::stereo());

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    // A failed initialize leaves the instance unable to render, even with a block that fits the
    // processor's current stereo layout.
    EXPECT_EQ (instance.render (block), au::kAudioUnitErr_Uninitialized);

    // Changing the output alone is enough, since the input format of one channel outlived the
    // failed attempt. The pair is now 1 in and 1 out.
    ASSERT_EQ (instance.setStreamFormat (false, 1), au::noErr);
    ASSERT_EQ (instance.initialize (48000.0, 256), au::noErr);
    EXPECT_EQ (processor.getMainBusNumInputChannels(), 1);
    EXPECT_EQ (processor.getMainBusNumOutputChannels(), 1);
    EXPECT_EQ (processor.getSampleRate(), 48000.0);

    // A raised input gain shows that the block went through the processor.
    setParameter (processor, inputID, 6.0f);
    // The block holds exactly the 256 frames given to initialize, the longest that may be
    // rendered.
    juce::AudioBuffer<float> mono (1, 256);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        mono.setSample (0, i, 0.25f * std::sin (0.05f * static_cast<float> (i)));
    // Rendering works in place, so the comparison below needs a copy of the samples made
    // beforehand.
    const auto input = mono;
    EXPECT_EQ (instance.render (mono), au::noErr);
    EXPECT_NE (std::memcmp (mono.getReadPointer (0), input.getReadPointer (0), 256 * sizeof (float)), 0);

    // One frame more than the 256 announced. It starts silent, so anything written to it would
    // show up in its magnitude.
    juce::AudioBuffer<float> tooLong (1, 257);
    tooLong.clear();
    EXPECT_EQ (instance.render (tooLong), au::kAudioUnitErr_TooManyFramesToProcess);
    EXPECT_EQ (tooLong.getMagnitude (0, 257), 0.0f) << "the processor is not called";

    EXPECT_EQ (instance.tailTimeSeconds(), 0.0);
    EXPECT_EQ (instance.latencySeconds(), 0.0);
}

// Checks the mapping in both directions: from string ID to host ID by hash, and from host ID back
// to the parameter. The order in which parameters are listed is checked as well.
TEST (HostBinding, ParameterIDsAndListingOrder)
{
    struct Case
    {
        const juce::String& id;
        std::uint32_t hostID;
    };

    // Hosts store these numbers in their automation: they must never change.
    const Case listed[] {
        { mixID, 108124u },
        { freqID, 3151480u },
        { peakID, 3436767u },
        { toneID, 3565938u },
        { inputID, 100358090u },
        { noiseID, 104998682u },
        { widthID, 113126854u },
        { outputID, 0x44111901u },
    };

    LiftoraAudioProcessor processor;
    au::Instance instance (processor);

    // The rows above stand in ascending order of host ID, not in the processor's index order,
    // where noise comes first. Their order is part of the expectation, so a new row has to go in
    // its sorted place.
    std::vector<std::uint32_t> expectedOrder;
    for (const auto& c : listed)
    {
        // The hash multiplies by 31 and adds the next character. For "mix" that is 109 * 961 + 105
        // * 31 + 120 = 108124.
        EXPECT_EQ (au::parameterID (c.id), c.hostID) << c.id;

        // The lookup result is cast because the string ID belongs to the derived class. A null
        // result stops the test before it is dereferenced.
        const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (instance.parameterForID (c.hostID));
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_EQ (parameter->paramID, c.id);
        expectedOrder.push_back (c.hostID);
    }

    // The full hash of "output" has its top bit set; hosts must never see it.
    EXPECT_EQ (static_cast<std::uint32_t> (outputID.hashCode()), 0xC4111901u);
    // Clearing the top bit turns 0xC4111901 into 0x44111901. Only the cleared form may find the
    // parameter.
    EXPECT_EQ (instance.parameterForID (0xC4111901u), nullptr);

    EXPECT_EQ (instance.parameterList(), expectedOrder);
}

// The single factory preset is just a name: choosing it must report success and leave every value
// alone.
TEST (HostBinding, FactoryPresets)
{
    LiftoraAudioProcessor processor;
    au::Instance instance (processor);
    // At the defaults, a preset that reset the parameters would go unnoticed, so the values are
    // moved away first.
    setAwayFromDefaults (processor);
    const auto before = parameterValues (processor);

    const std::vector<au::FactoryPreset> expected { { 0, "Untitled" } };
    EXPECT_EQ (instance.factoryPresets(), expected);

    EXPECT_EQ (instance.setFactoryPreset (0), au::noErr);
    EXPECT_EQ (parameterValues (processor), before);
    EXPECT_EQ (instance.currentPresetName(), "Untitled");

    // Preset 0 is the only one, so the numbers directly above and below it must both be refused.
    for (const auto number : { 1, 2, -1 })
        EXPECT_EQ (instance.setFactoryPreset (number), au::kAudioUnitErr_InvalidProperty) << number;

    // A refused number must not have changed any value on the way.
    EXPECT_EQ (parameterValues (processor), before);
}

TEST (HostBinding, SavedDictionaryCarriesTheState)
{
    LiftoraAudioProcessor processor;
    au::Instance instance (processor);
    setAwayFromDefaults (processor);

    const auto classInfo = instance.saveClassInfo();
    const auto& dictionary = dictionaryOf (classInfo);

    // The type is checked first, because the conversion on the next line would also turn the text
    // "0" into 0.
    EXPECT_TRUE (dictionary.getProperty ("version").isInt());
    EXPECT_EQ (static_cast<int> (dictionary.getProperty ("version")), 0);
    EXPECT_EQ (static_cast<int> (dictionary.getProperty ("type")), static_cast<int> (au::fourCharCode ("aufx")));
    EXPECT_EQ (static_cast<int> (dictionary.getProperty ("subtype")), static_cast<int> (au::fourCharCode ("Lfrs")));
    EXPECT_EQ (static_cast<int> (dictionary.getProperty ("manufacturer")), static_cast<int> (au::fourCharCode ("Lfta")));
    EXPECT_TRUE (dictionary.hasProperty ("data"));
    EXPECT_EQ (dictionary.getProperty ("name").toString(), "Untitled");

    // The reference is the processor's own state, taken while nothing has changed since the save.
    // The dictionary must carry the same bytes.
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto* saved = dictionary.getProperty ("jucePluginState").getBinaryData();
    // The pointer is null when the entry is not binary data, so the test stops here before reading
    // through it.
    ASSERT_NE (saved, nullptr);
    // Two empty blocks would also compare equal below, so the saved one must hold something.
    EXPECT_GT (saved->getSize(), 0u);
    EXPECT_EQ (*saved, state);
}

// Lists the edits to a saved dictionary that must not prevent a restore, and the preset name each
// one leads to.
TEST (HostBinding, DictionaryRestoresIntoAnotherInstance)
{
    LiftoraAudioProcessor source;
    au::Instance sourceInstance (source);
    setAwayFromDefaults (source);
    const auto saved = sourceInstance.saveClassInfo();

    struct Case
    {
        const char* name;
        std::function<void (juce::DynamicObject&)> edit;
        juce::String expectedPresetName;
    };

    // The edits touch only entries that may vary. A missing name falls back to "Untitled", and
    // version 1 is still accepted, whereas the next test has version 2 refused.
    const Case cases[] {
        { "as saved", [] (juce::DynamicObject&) {}, "Untitled" },
        { "named preset", [] (juce::DynamicObject& d)
            { d.setProperty ("name", "Build-up"); },
            "Build-up" },
        { "without a name", [] (juce::DynamicObject& d)
            { d.removeProperty ("name"); },
            "Untitled" },
        { "version 1 is read as 0", [] (juce::DynamicObject& d)
            { d.setProperty ("version", 1); },
            "Untitled" },
        { "without data", [] (juce::DynamicObject& d)
            { d.removeProperty ("data"); },
            "Untitled" },
        { "the type is not compared", [] (juce::DynamicObject& d)
            { d.setProperty ("type", static_cast<int> (au::fourCharCode ("aumu"))); },
            "Untitled" },
    };

    for (const auto& c : cases)
    {
        const auto classInfo = copyOf (saved);
        c.edit (dictionaryOf (classInfo));
        // Taken after the edit but before the restore, so it records exactly what the host handed
        // over.
        const auto hostCopy = copyOf (classInfo);

        LiftoraAudioProcessor target;
        au::Instance targetInstance (target);
        // A new processor must start out different from the source, or the equality after the
        // restore would hold even if nothing had been restored.
        ASSERT_NE (parameterValues (target), parameterValues (source));

        EXPECT_EQ (targetInstance.restoreClassInfo (classInfo), au::noErr) << c.name;
        EXPECT_EQ (parameterValues (target), parameterValues (source)) << c.name;
        EXPECT_EQ (targetInstance.currentPresetName(), c.expectedPresetName) << c.name;

        // The restore works on a copy: the host's dictionary keeps its version and data.
        EXPECT_EQ (dictionaryOf (classInfo).getProperties(), dictionaryOf (hostCopy).getProperties()) << c.name;
    }
}

// Covers two outcomes that both keep the parameters: a dictionary refused with an error, and one
// accepted although it holds no usable state.
TEST (HostBinding, RefusedOrEmptyDictionariesLeaveTheStateUnchanged)
{
    LiftoraAudioProcessor source;
    au::Instance sourceInstance (source);
    setAwayFromDefaults (source);
    const auto saved = sourceInstance.saveClassInfo();

    struct Case
    {
        const char* name;
        std::function<void (juce::DynamicObject&)> edit;
        au::OSStatus expected;
    };

    const auto refused = au::kAudioUnitErr_InvalidPropertyValue;
    // A code that matches neither the subtype nor the manufacturer of this plug-in.
    const auto foreignCode = static_cast<int> (au::fourCharCode ("Xxxx"));

    // The first ten rows break the identity or version rules and are refused. The last three pass
    // those checks but lack usable state, which counts as success. In the fraction row, cutting
    // the number down to an int would give the right code, so the check has to see the value
    // before any such conversion.
    const Case cases[] {
        { "foreign subtype", [=] (juce::DynamicObject& d)
            { d.setProperty ("subtype", foreignCode); },
            refused },
        { "foreign manufacturer", [=] (juce::DynamicObject& d)
            { d.setProperty ("manufacturer", foreignCode); },
            refused },
        { "missing subtype", [] (juce::DynamicObject& d)
            { d.removeProperty ("subtype"); },
            refused },
        { "missing manufacturer", [] (juce::DynamicObject& d)
            { d.removeProperty ("manufacturer"); },
            refused },
        { "subtype as text", [] (juce::DynamicObject& d)
            { d.setProperty ("subtype", "Lfrs"); },
            refused },
        { "subtype off by a fraction", [] (juce::DynamicObject& d)
            { d.setProperty ("subtype", static_cast<double> (au::fourCharCode ("Lfrs")) + 0.5); },
            refused },
        { "a part", [] (juce::DynamicObject& d)
            { d.setProperty ("part", 0); },
            refused },
        { "missing version", [] (juce::DynamicObject& d)
            { d.removeProperty ("version"); },
            refused },
        { "version 2", [] (juce::DynamicObject& d)
            { d.setProperty ("version", 2); },
            refused },
        { "version as text", [] (juce::DynamicObject& d)
            { d.setProperty ("version", "0"); },
            refused },
        { "no plug-in state", [] (juce::DynamicObject& d)
            { d.removeProperty ("jucePluginState"); },
            au::noErr },
        { "empty plug-in state", [] (juce::DynamicObject& d)
            { d.setProperty ("jucePluginState", juce::MemoryBlock()); },
            au::noErr },
        { "plug-in state that is not data", [] (juce::DynamicObject& d)
            { d.setProperty ("jucePluginState", "VC2!"); },
            au::noErr },
    };

    for (const auto& c : cases)
    {
        const auto classInfo = copyOf (saved);
        c.edit (dictionaryOf (classInfo));

        LiftoraAudioProcessor target;
        au::Instance targetInstance (target);
        // The saved state was moved away from the defaults, so even a partial restore into this
        // new processor would differ from the snapshot.
        const auto before = parameterValues (target);

        EXPECT_EQ (targetInstance.restoreClassInfo (classInfo), c.expected) << c.name;
        EXPECT_EQ (parameterValues (target), before) << c.name;
    }

    LiftoraAudioProcessor target;
    au::Instance targetInstance (target);
    // Neither a text nor an empty var refers to a dictionary, so both are refused like a wrong
    // identity.
    EXPECT_EQ (targetInstance.restoreClassInfo (juce::var ("not a dictionary")), refused);
    EXPECT_EQ (targetInstance.restoreClassInfo (juce::var()), refused);
}

// A restore changes many parameters, but the host asked for it and must not receive those changes
// back as if the user had made them. The test shows events flowing before and after the restore,
// so the silence in between means something.
TEST (HostBinding, RestoreSendsNoParameterEventsToTheHost)
{
    LiftoraAudioProcessor source;
    au::Instance sourceInstance (source);
    setAwayFromDefaults (source);
    const auto saved = sourceInstance.saveClassInfo();

    LiftoraAudioProcessor target;
    au::Instance targetInstance (target);
    std::vector<au::ParameterEvent> events;
    targetInstance.onParameterEvent = [&] (const au::ParameterEvent& e)
    { events.push_back (e); };

    // Outside a restore the host hears about every change, under the parameter's host ID.
    auto* mix = target.apvts.getParameter (mixID);
    mix->beginChangeGesture();
    mix->setValueNotifyingHost (0.25f);
    mix->endChangeGesture();

    using Kind = au::ParameterEvent::Kind;
    // One event for each of the three calls above, in the same order. The size is asserted because
    // the lines below index into the list.
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].kind, Kind::gestureBegin);
    EXPECT_EQ (events[1].kind, Kind::valueChanged);
    EXPECT_EQ (events[2].kind, Kind::gestureEnd);
    for (const auto& e : events)
        EXPECT_EQ (e.parameterID, au::parameterID (mixID));
    // Events carry the value between 0 and 1. Here 0.25 stands for 25 on the mix range of 0 to
    // 100.
    EXPECT_FLOAT_EQ (events[1].normalisedValue, 0.25f);

    // Drops the three events from the gesture, so that whatever is found below came from the
    // restore.
    events.clear();
    ASSERT_EQ (targetInstance.restoreClassInfo (saved), au::noErr);
    // Checked before the event list, since a restore that changed nothing would also send no
    // events.
    EXPECT_EQ (parameterValues (target), parameterValues (source)) << "the restore changed the parameters";
    EXPECT_TRUE (events.empty()) << events.size() << " events echoed to the host";

    // The suppression ends with the restore.
    mix->setValueNotifyingHost (0.75f);
    // Only a value was set this time, without a gesture around it, so a single event is due.
    EXPECT_EQ (events.size(), 1u);
}
