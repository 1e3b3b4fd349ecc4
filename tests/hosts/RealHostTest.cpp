// SPDX-License-Identifier: GPL-3.0-or-later
// Loads the built plug-in bundles through JUCE's hosting classes, the way a host does, and checks
// what a host sees. The plug-in is a separate binary here, so nothing is shared with it but the
// bundle on disk. LIFTORA_VST3_BUNDLE and LIFTORA_LV2_BUNDLE in the environment name other bundles
// to load instead, such as installed ones.

#include "../support/BundleHost.h"
#include "Presets.h"

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion", "-Wshadow", "-Wpedantic", "-Wnon-virtual-dtor", "-Woverloaded-virtual")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <iterator>
#include <map>

namespace
{
using BundleHost::builtOrGiven;
using BundleHost::ownParameters;
using BundleHost::parameterWithName;

juce::String vst3Bundle()
{
    return builtOrGiven ("LIFTORA_VST3_BUNDLE", LIFTORA_VST3_BUNDLE);
}

/** The folder of the factory bank's .vstpreset files: the built ones, unless the environment names
    other ones, such as installed ones; empty when neither is known. */
juce::String vst3Presets()
{
#ifdef LIFTORA_VST3_PRESETS
    return builtOrGiven ("LIFTORA_VST3_PRESETS", LIFTORA_VST3_PRESETS);
#else
    return builtOrGiven ("LIFTORA_VST3_PRESETS", "");
#endif
}

#if JUCE_PLUGINHOST_LV2
juce::String lv2Uri()
{
    return LIFTORA_LV2_URI;
}

/** The plain values the plug-in itself holds, by parameter ID. JUCE's LV2 host answers getValue()
    from its own copy of the control ports; the state it saves carries, beside that copy, the
    processor's own saved block (as base64 text in the plug-in's StateString property). */
std::map<juce::String, double> lv2PluginValues (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock saved;
    instance.getStateInformation (saved);
    const auto text = saved.toString();
    const auto property = text.indexOf ("StateString>");
    const auto open = property < 0 ? -1 : text.indexOfChar (property, '"');
    const auto close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
    juce::MemoryBlock block;
    if (close < 0 || ! block.fromBase64Encoding (text.substring (open + 1, close)))
        return {};
    std::map<juce::String, double> values;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize())))
        for (const auto* parameter : xml->getChildWithTagNameIterator ("PARAM"))
            values[parameter->getStringAttribute ("id")] = parameter->getDoubleAttribute ("value");
    return values;
}
#endif

struct FormatUnderTest
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
    juce::String (*identifier)();
    bool offersMono;
};

std::unique_ptr<juce::AudioPluginFormat> vst3Format()
{
    return std::make_unique<juce::VST3PluginFormat>();
}

#if JUCE_PLUGINHOST_LV2
std::unique_ptr<juce::AudioPluginFormat> lv2Format()
{
    return BundleHost::lv2FormatFor (juce::File (builtOrGiven ("LIFTORA_LV2_BUNDLE", LIFTORA_LV2_BUNDLE)).getParentDirectory(), "liftora-host-test-home");
}
#endif

// LV2 fixes a plug-in's ports in its bundle's description, which lists the default stereo pair
// only; the other formats ask the processor.
const FormatUnderTest formats[] {
    { "VST3", vst3Format, vst3Bundle, true },
#if JUCE_PLUGINHOST_LV2 // not on Windows
    { "LV2", lv2Format, lv2Uri, false },
#endif
};

void PrintTo (const FormatUnderTest& format, std::ostream* os)
{
    *os << format.name;
}

struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* defaultText;
    float start, end, plainDefault;
    float normalisedDefault;
    std::uint32_t vst3ID;
};

// In the processor's index order. The host IDs are the string IDs' hashes with the top bit
// cleared; hosts keep them in their automation data.
const ExpectedParameter expectedParameters[] {
    { "noise", "Noise", "-6.00", -36.0f, 0.0f, -6.0f, 30.0f / 36.0f, 104998682u },
    { "tone", "Tone", "W", 0.0f, 2.0f, 0.0f, 0.0f, 3565938u },
    { "mix", "Mix", "50.00", 0.0f, 100.0f, 50.0f, 0.5f, 108124u },
    { "freq", "Freq", "800.00", 20.0f, 20000.0f, 800.0f, 0.19757849f, 3151480u }, // sqrt ((800 - 20) / 19980): skewed
    { "width", "Width", "1.00", 0.1f, 4.0f, 1.0f, 0.9f / 3.9f, 113126854u },
    { "peak", "Peak", "0", 0.0f, 24.0f, 0.0f, 0.0f, 3436767u },
    { "input", "Input", "0", -24.0f, 24.0f, 0.0f, 0.5f, 100358090u },
    { "output", "Output", "0", -24.0f, 24.0f, 0.0f, 0.5f, 0x44111901u },
};

class RealHost : public ::testing::TestWithParam<FormatUnderTest>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        return BundleHost::load (*GetParam().create(), GetParam().identifier(), sampleRate, blockSize);
    }

    static juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance)
    {
        const auto numChannels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (numChannels, blockSize);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.03f * static_cast<float> (i + 11 * ch)));

        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
        return buffer;
    }

    static bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (! std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
};

TEST_P (RealHost, IdentityAndAnswers)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);

    EXPECT_EQ (instance->getName(), "Liftora");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (instance->getLatencySamples(), 0);

    // One program, named as Audio Unit hosts name it: a host lists no unnamed preset. JUCE's VST3
    // host shows programs only when there are several, so the plug-in's program list is read
    // directly, as Steinberg's validator reads it.
    if (juce::String (GetParam().name) == "VST3")
    {
        struct ComponentOf : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            Steinberg::FUnknown* component = nullptr;
        } visitor;

        instance->getExtensions (visitor);
        auto* component = visitor.component;
        ASSERT_NE (component, nullptr);
        Steinberg::Vst::IUnitInfo* units = nullptr;
        ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)), Steinberg::kResultOk);
        ASSERT_EQ (units->getProgramListCount(), 1);
        Steinberg::Vst::ProgramListInfo list {};
        ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
        EXPECT_EQ (list.programCount, 1);
        Steinberg::Vst::String128 name {};
        ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
        EXPECT_EQ (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))), "Untitled");
        units->release();
    }
    else
    {
        // JUCE's LV2 host shows the bundle's presets as programs: the program, then the factory bank.
        std::set<juce::String> names;
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            names.insert (instance->getProgramName (i));
        std::set<juce::String> expected { "Untitled" };
        for (const auto& preset : presetTable)
            expected.insert (preset.name);
        EXPECT_EQ (names, expected);
    }

    instance->prepareToPlay (sampleRate, blockSize);
    EXPECT_EQ (instance->getLatencySamples(), 0);
    instance->releaseResources();
}

TEST_P (RealHost, EightParametersAsTheHostSeesThem)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);

    const auto parameters = ownParameters (*instance);
    ASSERT_EQ (parameters.size(), 8);

    const auto isVst3 = juce::String (GetParam().name) == "VST3";

    for (size_t i = 0; i < std::size (expectedParameters); ++i)
    {
        const auto& expected = expectedParameters[i];

        // VST3 hosts know a parameter by its numeric ID; JUCE's LV2 host by a URI ending in its ID.
        const auto matches = [&] (const juce::AudioPluginInstance::HostedParameter* p)
        {
            return isVst3 ? p->getParameterID() == juce::String (expected.vst3ID)
                          : p->getParameterID().endsWith (":" + juce::String (expected.id));
        };

        const auto found = std::find_if (parameters.begin(), parameters.end(), matches);
        ASSERT_NE (found, parameters.end()) << expected.id;
        const auto* parameter = *found;

        EXPECT_EQ (parameter->getName (64), juce::String (expected.name));
        // An LV2 port carries its range and at most a logarithmic hint, not the skew; JUCE's LV2 host
        // maps it linearly.
        const auto normalisedDefault = isVst3 ? expected.normalisedDefault
                                              : (expected.plainDefault - expected.start) / (expected.end - expected.start);
        EXPECT_NEAR (parameter->getDefaultValue(), normalisedDefault, 1.0e-4f) << expected.id;
        EXPECT_NEAR (parameter->getValue(), normalisedDefault, 1.0e-4f) << expected.id;
        EXPECT_EQ (parameter->getLabel(), "") << expected.id;

        if (isVst3)
        {
            // The processor's index order; JUCE's LV2 host sorts by URI instead.
            EXPECT_EQ (parameter, parameters[static_cast<int> (i)]) << expected.id;
            // LV2 has no text callback: its hosts format plain numbers themselves.
            EXPECT_EQ (parameter->getCurrentValueAsText(), juce::String (expected.defaultText)) << expected.id;
        }
    }
}

TEST_P (RealHost, BusLayouts)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    EXPECT_EQ (instance->getBusesLayout(), layout (Set::stereo(), Set::stereo()));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_EQ (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::mono())), GetParam().offersMono);
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));

    if (GetParam().offersMono)
    {
        ASSERT_TRUE (instance->setBusesLayout (layout (Set::mono(), Set::mono())));
        instance->prepareToPlay (sampleRate, blockSize);
        EXPECT_TRUE (allFinite (render (*instance)));
        instance->releaseResources();
    }
}

TEST_P (RealHost, AudioIsFiniteAndFollowsMix)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);

    auto* mix = parameterWithName (*instance, "Mix");
    ASSERT_NE (mix, nullptr);

    mix->setValueNotifyingHost (0.0f);
    const auto dry = render (*instance);
    mix->setValueNotifyingHost (1.0f);
    const auto wet = render (*instance);

    EXPECT_TRUE (allFinite (dry));
    EXPECT_TRUE (allFinite (wet));

    float difference = 0.0f;
    for (int ch = 0; ch < dry.getNumChannels(); ++ch)
        for (int i = 0; i < dry.getNumSamples(); ++i)
            difference = juce::jmax (difference, std::abs (dry.getSample (ch, i) - wet.getSample (ch, i)));

    EXPECT_GT (difference, 1.0e-3f) << "the block does not depend on the mix";
    instance->releaseResources();
}

TEST_P (RealHost, StateRestoresIntoAnotherInstance)
{
    const auto source = load();
    const auto target = load();
    ASSERT_NE (source, nullptr);
    ASSERT_NE (target, nullptr);

    // LV2 carries parameter changes with the audio in both directions, so both instances run as
    // they would in a host.
    source->prepareToPlay (sampleRate, blockSize);
    target->prepareToPlay (sampleRate, blockSize);

    // Values on the parameters' steps, so that snapping cannot move them.
    BundleHost::expectStateCarriesOver (*source, *target, { { "Mix", 0.25f }, { "Tone", 1.0f }, { "Input", 0.75f } }, [] (juce::AudioPluginInstance& instance)
        { render (instance); });
}

// Every factory preset, from the files hosts read (the LV2 bundle's presets, the .vstpreset files),
// sets the plug-in to the table's values.
TEST_P (RealHost, FactoryPresetsSetTheTablesValues)
{
    const auto isVst3 = juce::String (GetParam().name) == "VST3";
    if (isVst3 && vst3Presets().isEmpty())
        GTEST_SKIP() << "no .vstpreset files given (LIFTORA_VST3_PRESETS)";

    for (const auto& preset : presetTable)
    {
        SCOPED_TRACE (preset.name);
        const auto instance = load();
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (sampleRate, blockSize);

        ASSERT_NO_FATAL_FAILURE (BundleHost::applyFactoryPreset (*instance, isVst3, juce::File (vst3Presets()), preset.name));
        // LV2 hands the values over with the audio.
        EXPECT_TRUE (allFinite (render (*instance)));

        if (isVst3)
        {
            // A VST3 host asks the plug-in's own controller, in its skewed 0..1.
            const auto parameters = ownParameters (*instance);
            ASSERT_EQ (static_cast<size_t> (parameters.size()), numParameters);
            for (size_t i = 0; i < numParameters; ++i)
            {
                const auto& info = parameterTable[i];
                const auto expected = juce::NormalisableRange<float> (info.start, info.end, info.interval, info.skew).convertTo0to1 (preset.values[i]);
                EXPECT_NEAR (parameters[static_cast<int> (i)]->getValue(), expected, 1.0e-5f) << info.id;
            }
        }
#if JUCE_PLUGINHOST_LV2
        else
        {
            const auto held = lv2PluginValues (*instance);
            ASSERT_EQ (held.size(), numParameters) << "the saved state holds no values of the plug-in's";
            for (size_t i = 0; i < numParameters; ++i)
            {
                const auto& info = parameterTable[i];
                const auto found = held.find (info.id);
                ASSERT_NE (found, held.end()) << info.id;
                EXPECT_NEAR (found->second, preset.values[i], 1.0e-5 * (info.end - info.start)) << info.id;
            }
        }
#endif
        instance->releaseResources();
    }
}

#if JUCE_PLUGINHOST_LV2

// "Untitled", the plug-in's one program, stands for its defaults: chosen after any factory preset,
// it resets the plug-in itself, not only the host's controls. It is an LV2 host's to offer: JUCE's
// VST3 host offers a plug-in's programs only when there are several.
using RealHostPrograms = RealHost;

TEST_P (RealHostPrograms, UntitledResetsThePluginToItsDefaults)
{
    const auto instance = load();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (sampleRate, blockSize);

    const auto programNamed = [&] (const juce::String& name)
    {
        for (int i = 0; i < instance->getNumPrograms(); ++i)
            if (instance->getProgramName (i) == name)
                return i;
        ADD_FAILURE() << "no program " << name;
        return 0;
    };
    const auto expectValues = [&] (const auto& valueOf)
    {
        // The values reach the plug-in with the audio.
        render (*instance);
        const auto values = BundleHost::lv2PluginsOwnValues (*instance);
        for (size_t i = 0; i < numParameters; ++i)
        {
            const auto value = values.find (parameterTable[i].id);
            ASSERT_NE (value, values.end()) << parameterTable[i].id;
            EXPECT_NEAR (value->second, valueOf (i), 1.0e-3f) << parameterTable[i].id;
        }
    };

    for (const auto& preset : presetTable)
    {
        SCOPED_TRACE (preset.name);
        instance->setCurrentProgram (programNamed (preset.name));
        expectValues ([&preset] (size_t i) { return preset.values[i]; });
        instance->setCurrentProgram (programNamed ("Untitled"));
        expectValues ([] (size_t i) { return parameterTable[i].defaultValue; });
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (Bundles, RealHostPrograms, ::testing::Values (formats[1]), [] (const auto& testInfo)
    { return std::string (testInfo.param.name); });
#endif

// What a VST3 host reads from the module before it creates anything, and shows as the plug-in's
// vendor and version: a real address and site, and the project's version.
TEST (Vst3Module, NamesItsVendorAndVersion)
{
#if JUCE_WINDOWS
    // On Windows the test is given the module inside the bundle, which takes no argument on entry.
    const juce::File library (vst3Bundle());
    using ModuleEntry = bool (*)();
    const char* entryName = "InitDll";
    const char* exitName = "ExitDll";
#else
#if defined(__aarch64__)
    const auto library = juce::File (vst3Bundle()).getChildFile ("Contents/aarch64-linux/Liftora.so");
#else
    const auto library = juce::File (vst3Bundle()).getChildFile ("Contents/x86_64-linux/Liftora.so");
#endif
    using ModuleEntry = bool (*) (void*);
    const char* entryName = "ModuleEntry";
    const char* exitName = "ModuleExit";
#endif
    juce::DynamicLibrary module;
    ASSERT_TRUE (module.open (library.getFullPathName())) << library.getFullPathName();

    using ModuleExit = bool (*)();
    using GetPluginFactory = Steinberg::IPluginFactory* (*) ();
    const auto entry = reinterpret_cast<ModuleEntry> (module.getFunction (entryName));
    const auto exit = reinterpret_cast<ModuleExit> (module.getFunction (exitName));
    const auto getFactory = reinterpret_cast<GetPluginFactory> (module.getFunction ("GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
#if JUCE_WINDOWS
    ASSERT_TRUE (entry());
#else
    ASSERT_TRUE (entry (module.getNativeHandle()));
#endif

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Liftora Audio");
    EXPECT_STREQ (info.email, "hello@liftora.audio");
    EXPECT_STREQ (info.url, "https://liftora.audio");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);
    int effects = 0;

    for (Steinberg::int32 i = 0; i < factory2->countClasses(); ++i)
    {
        Steinberg::PClassInfo2 classInfo {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &classInfo), Steinberg::kResultOk);

        if (std::string (classInfo.category) != kVstAudioEffectClass)
            continue;

        ++effects;
        EXPECT_STREQ (classInfo.name, "Liftora");
        EXPECT_STREQ (classInfo.vendor, "Liftora Audio");
        EXPECT_STREQ (classInfo.version, LIFTORA_VERSION);
    }

    EXPECT_EQ (effects, 1);
    factory2->release();
    factory->release();
    EXPECT_TRUE (exit());
}

INSTANTIATE_TEST_SUITE_P (Bundles, RealHost, ::testing::ValuesIn (formats), [] (const auto& testInfo)
    { return std::string (testInfo.param.name); });
} // namespace
