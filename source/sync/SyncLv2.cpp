// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's LV2 plug-in: JUCE's own client, whose parameters are patch properties and whose
// event input takes the host's time:Position, which JUCE's client gives the processor as its play
// head. The bundle's description is written here rather than by JUCE's build step, whose text
// fails LV2's vocabulary (maintainer and release on the plug-in, untyped UI extensions, choice
// parameters as ports with normalised scale points, an undefined program key).
//
// The build compiles JUCE's LV2 client with its entry points renamed for Liftora's LV2 layer
// (cmake/LiftoraLv2.cmake), in this bundle too: the entry points below hand out JUCE's plug-in,
// answering JUCE's build step with this description, and JUCE's UI.

#include "../lv2/Lv2MessageThread.h"
#include "../lv2/Lv2Turtle.h"
#include "Lv2PositionBeats.h"
#include "Lv2PropertyValues.h"
#include "SyncProcessor.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion", "-Wsign-conversion", "-Wpedantic", "-Wold-style-cast", "-Wshadow")
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C"
{
    const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);
    const LV2UI_Descriptor* juce_lv2ui_descriptor (uint32_t index);
}

namespace
{
// JUCE's build step asks the plug-in for this extension and calls it with the binary's path.
constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

struct TurtleRecall
{
    int (*writeDescription) (const char* binaryPath); // 0 when every file was written
};

using namespace Lv2Turtle;

/** What the description says of one parameter: both tables' rows reduced to it. */
struct Lv2Parameter
{
    const char* id;
    const char* name;
    float start, end, defaultValue;
    const char* lv2Unit;
    bool logarithmic, integer;
    juce::StringArray labels; // a choice's, for its values 0, 1, 2...
};

std::vector<Lv2Parameter> lv2Parameters()
{
    std::vector<Lv2Parameter> parameters;

    for (const auto* row : syncSharedRows)
    {
        juce::StringArray labels;
        for (int i = 0; i < row->numChoices(); ++i)
            labels.add (row->choices[static_cast<size_t> (i)]);
        parameters.push_back ({ row->id, row->name, row->start, row->end, row->defaultValue, row->lv2Unit, row->logarithmic, row->interval == 1.0f, labels });
    }

    for (const auto& row : syncParameterTable)
    {
        juce::StringArray labels;
        for (int i = 0; i < row.numChoices(); ++i)
            labels.add (row.choices[static_cast<size_t> (i)]);
        parameters.push_back ({ row.id, row.name, row.start, row.end, row.defaultValue, row.lv2Unit, row.logarithmic, row.interval == 1.0f, labels });
    }

    return parameters;
}

juce::String manifest (const Lv2Identity& identity, const juce::String& binaryName)
{
    juce::String text;
    text << prefixes ({ "lv2", "pset", "rdfs", "ui" })
         << "\n"
         << manifestEntries (identity, binaryName);

    // The factory bank: listed here, described in presets.ttl, which hosts read when one is chosen.
    for (const auto& preset : syncPresetTable)
        text << factoryPresetHead (identity, presetSlug (preset.name), preset.name) << "\trdfs:seeAlso <presets.ttl> .\n";
    return text;
}

/** Each factory preset as the processor's saved state under the one key JUCE's client restores
    (its StateString: the block in base64); the patch properties of a preset's state are not read
    by that client. Hosts hand the state to the plug-in's state interface when one is chosen. */
juce::String presets (const Lv2Identity& identity)
{
    const auto stateKey = iri (identity.uri + ":StateString");
    juce::String text;
    text << prefixes ({ "lv2", "pset", "rdf", "rdfs", "state", "xsd" });

    // The key, defined so that validators and hosts know what it holds.
    text << "\n"
         << stateKey << "\n"
         << "\ta rdf:Property ;\n"
         << "\trdfs:label \"state\" ;\n"
         << "\trdfs:comment \"The plug-in's saved state in JUCE's base64 text.\" ;\n"
         << "\trdfs:range xsd:string .\n";

    for (const auto& preset : syncPresetTable)
    {
        LiftoraSyncProcessor processor;
        processor.applyPreset (preset);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        text << factoryPresetHead (identity, presetSlug (preset.name), preset.name)
             << "\trdfs:comment " << quoted (preset.description) << " ;\n"
             << "\tstate:state [ " << stateKey << " " << quoted (state.toBase64Encoding()) << " ] .\n";
    }
    return text;
}

juce::String dsp (const Lv2Identity& identity)
{
    const auto parameters = lv2Parameters();

    juce::String text;
    text << prefixes ({ "atom", "bufs", "doap", "foaf", "lv2", "opts", "patch", "pg", "plug", "pprop", "rdf", "rdfs", "rsz", "state", "time", "ui", "units", "urid" }, identity.uri);

    // The parameters as JUCE's client reads and writes them: patch properties under the plug-in's
    // URI, with plain values (a choice's value is its label's index).
    for (const auto& parameter : parameters)
    {
        text << "\nplug:" << parameter.id << "\n"
             << "\ta lv2:Parameter ;\n"
             << "\trdfs:label " << quoted (parameter.name) << " ;\n"
             << "\trdfs:range atom:Float ;\n";
        if (parameter.lv2Unit != nullptr)
            text << "\tunits:unit " << parameter.lv2Unit << " ;\n";
        for (int i = 0; i < parameter.labels.size(); ++i)
            text << "\tlv2:scalePoint [ rdfs:label " << quoted (parameter.labels[i]) << " ; rdf:value " << number (i) << " ] ;\n";
        text << "\tlv2:default " << number (parameter.defaultValue) << " ;\n"
             << "\tlv2:minimum " << number (parameter.start) << " ;\n"
             << "\tlv2:maximum " << number (parameter.end) << " .\n";
    }

    juce::StringArray properties;
    for (const auto& parameter : parameters)
        properties.add ("plug:" + juce::String (parameter.id));

    text << "\n"
         << portGroups ("Input", "Output")
         << "\n"
         << pluginHead (identity)
         << "\tpatch:writable " << properties.joinIntoString (" , ") << " ;\n"
         << "\tpatch:readable " << properties.joinIntoString (" , ") << " ;\n"
         << "\tlv2:port [\n";

    // JUCE's client's ports, in its order: the stereo pair in and out, its event input (which
    // takes the transport's position: the rise follows it) and output, latency, free-wheeling
    // and enabled.
    const auto numParameters = static_cast<int> (parameters.size());
    text << portList (audioPorts (true, 0, 2)
                      + audioPorts (false, 2, 2)
                      + eventPort (true, 4, numParameters, "patch:Message , time:Position")
                      + eventPort (false, 5, numParameters, "patch:Message")
                      + clientControlPorts (6, 7, 8))
         << "\n"
         << projectNode (identity);

    return text;
}

int writeDescription (const char* binaryPath)
{
    const auto path = juce::String::fromUTF8 (binaryPath);
    const auto binary = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);

    const auto identity = compiledPluginIdentity (juce_lv2ui_descriptor (0)->URI);
    const auto binaryName = juce::URL::addEscapeChars (binary.getFileName(), false);

    auto editorIsResizable = false;
    juce::String presetsText;
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        LiftoraSyncProcessor processor;
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editorIsResizable = editor->isResizable();
        presetsText = presets (identity);
    }

    for (const auto& [name, content] : { std::pair { "manifest.ttl", manifest (identity, binaryName) },
             std::pair { "dsp.ttl", dsp (identity) },
             std::pair { "ui.ttl", uiDescription (identity, editorIsResizable) },
             std::pair { "presets.ttl", presetsText } })
    {
        if (! binary.getSiblingFile (name).replaceWithText (content, false, false, "\n"))
        {
            std::fprintf (stderr, "liftora-sync: cannot write %s\n", binary.getSiblingFile (name).getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}

const TurtleRecall turtleRecall { writeDescription };

using PropertyValues = Lv2PropertyValues<LiftoraSyncProcessor::numParameters>;

/** Each parameter's patch property as JUCE's client names it, with the value the processor holds. */
std::array<PropertyValues::Property, LiftoraSyncProcessor::numParameters> propertiesOf (LiftoraSyncProcessor& processor, const LV2_URID_Map& map)
{
    std::array<PropertyValues::Property, LiftoraSyncProcessor::numParameters> properties {};
    for (size_t i = 0; i < properties.size(); ++i)
    {
        const auto* id = LiftoraSyncProcessor::parameterIds()[i];
        const auto uri = juce::String (juce_lv2_descriptor (0)->URI) + ":" + juce::URL::addEscapeChars (id, true);
        properties[i] = { map.map (map.handle, uri.toRawUTF8()), processor.apvts.getRawParameterValue (id) };
    }
    return properties;
}

/** JUCE's plug-in with its event input completed for hosts that give the position in bars
    (Lv2PositionBeats) and its notify output telling the host the parameters' values
    (Lv2PropertyValues): the host's handle is this, around JUCE's. */
struct Instance
{
    static constexpr uint32_t eventInputPort = 4; // JUCE's port order (see the description above)
    static constexpr uint32_t notifyOutputPort = 5;

    Instance (LV2_Handle plugin, LiftoraSyncProcessor& processor, const LV2_URID_Map& map)
        : juce (plugin),
          beats (map),
          values (map, propertiesOf (processor, map))
    {
    }

    LV2_Handle juce;
    Lv2PositionBeats beats;
    PropertyValues values;
    const LV2_Atom_Sequence* hostEvents = nullptr;
    LV2_Atom_Sequence* notifications = nullptr;
};

Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

const LV2_Descriptor& juceDescriptor() { return *juce_lv2_descriptor (0); }

// The instances alive in this bundle, which share JUCE's message thread.
std::atomic<int> liveInstances { 0 };

void deleteJuceInstance (LV2_Handle plugin)
{
    JuceMessageThread::deleteInstance (liveInstances.load() > 0, [plugin]
        { juceDescriptor().cleanup (plugin); });
}

const LV2_State_Interface& juceState()
{
    return *static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    { return juceState().save (instanceOf (handle).juce, store, state, flags, features); },
    [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    {
    auto& instance = instanceOf (handle);
    const auto status = juceState().restore (instance.juce, retrieve, state, flags, features);
    instance.values.announceAll();
    return status;
    } };

/** JUCE's plug-in, but for the description its build step asks for and the song position. */
const LV2_Descriptor& descriptor()
{
    static const LV2_Descriptor ours = []
    {
        auto copy = juceDescriptor();
        copy.instantiate = [] (const LV2_Descriptor* self, double rate, const char* bundle, const LV2_Feature* const* features) -> LV2_Handle
        {
            const LV2_URID_Map* map = nullptr;
            for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
                if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
                    map = static_cast<const LV2_URID_Map*> ((*feature)->data);

            if (map == nullptr)
                return nullptr;
            syncProcessorMadeLast() = nullptr;
            auto* plugin = juceDescriptor().instantiate (self, rate, bundle, features);
            if (plugin == nullptr)
                return nullptr;
            auto* processor = syncProcessorMadeLast();
            if (processor == nullptr)
            {
                deleteJuceInstance (plugin);
                return nullptr;
            }
            ++liveInstances;
            return new Instance (plugin, *processor, *map);
        };
        copy.connect_port = [] (LV2_Handle handle, uint32_t port, void* data)
        {
            auto& instance = instanceOf (handle);
            if (port == Instance::eventInputPort)
                instance.hostEvents = static_cast<const LV2_Atom_Sequence*> (data);
            if (port == Instance::notifyOutputPort)
                instance.notifications = static_cast<LV2_Atom_Sequence*> (data);
            juceDescriptor().connect_port (instance.juce, port, data);
        };
        copy.activate = [] (LV2_Handle handle)
        { juceDescriptor().activate (instanceOf (handle).juce); };
        copy.run = [] (LV2_Handle handle, uint32_t samples)
        {
            auto& instance = instanceOf (handle);
            // connect_port may be called on the audio thread: the copy stands in for the host's
            // sequence for this block only.
            juceDescriptor().connect_port (instance.juce, Instance::eventInputPort, const_cast<LV2_Atom_Sequence*> (instance.beats.withBeats (instance.hostEvents)));
            instance.values.requestsIn (instance.hostEvents);
            // The host gives the notify output's capacity as its size; JUCE's client overwrites it.
            const auto capacity = instance.notifications != nullptr ? instance.notifications->atom.size : 0U;
            juceDescriptor().run (instance.juce, samples);
            instance.values.appendTo (instance.notifications, capacity);
        };
        copy.deactivate = [] (LV2_Handle handle)
        { juceDescriptor().deactivate (instanceOf (handle).juce); };
        copy.cleanup = [] (LV2_Handle handle)
        {
            auto* instance = &instanceOf (handle);
            --liveInstances;
            deleteJuceInstance (instance->juce);
            delete instance;
        };
        copy.extension_data = [] (const char* uri) -> const void*
        {
            if (std::strcmp (uri, turtleRecallUri) == 0)
                return &turtleRecall;
            if (std::strcmp (uri, LV2_STATE__interface) == 0)
                return &stateInterface;
            return juceDescriptor().extension_data (uri);
        };
        return copy;
    }();
    return ours;
}

/** JUCE's UI, handed JUCE's plug-in where the host gives it the plug-in's instance. */
const LV2UI_Descriptor& uiDescriptor()
{
    static const LV2UI_Descriptor ours = []
    {
        auto copy = *juce_lv2ui_descriptor (0);
        copy.instantiate = [] (const LV2UI_Descriptor* self, const char* uri, const char* bundle, LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
        {
            std::vector<LV2_Feature> replaced;
            std::vector<const LV2_Feature*> pointers;
            for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
                replaced.push_back (**feature);
            for (auto& feature : replaced)
            {
                if (std::strcmp (feature.URI, LV2_INSTANCE_ACCESS_URI) == 0 && feature.data != nullptr)
                    feature.data = instanceOf (feature.data).juce;
                pointers.push_back (&feature);
            }
            pointers.push_back (nullptr);
            return juce_lv2ui_descriptor (0)->instantiate (self, uri, bundle, write, controller, widget, pointers.data());
        };
        return copy;
    }();
    return ours;
}
} // namespace

extern "C"
{
    LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
    {
        return index == 0 ? &descriptor() : nullptr;
    }

    LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
    {
        return index == 0 ? &uiDescriptor() : nullptr;
    }
}
