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

#include "Lv2PositionBeats.h"
#include "SyncProcessor.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion", "-Wsign-conversion", "-Wpedantic", "-Wold-style-cast", "-Wshadow")
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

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

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

juce::String iri (const juce::String& uri) { return "<" + uri + ">"; }
juce::String number (double value) { return juce::String (value); }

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

/** JUCE's client's version numbers: the project's middle and last. */
juce::String versionLines()
{
    const auto parts = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");
    return "\tlv2:minorVersion " + juce::String (parts[1].getIntValue()) + " ;\n"
           + "\tlv2:microVersion " + juce::String (parts[2].getIntValue()) + " ;\n";
}

juce::String manifest (const juce::String& uri, const juce::String& uiUri, const juce::String& binaryName)
{
    juce::String text;
    text << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
         << "\n"
         << iri (uri) << "\n"
         << "\ta lv2:Plugin ;\n"
         << "\tlv2:binary " << iri (binaryName) << " ;\n"
         << versionLines()
         << "\trdfs:seeAlso <dsp.ttl> .\n"
         << "\n"
         << iri (uiUri) << "\n"
         << "\ta ui:X11UI ;\n"
         << "\tlv2:binary " << iri (binaryName) << " ;\n"
         << "\trdfs:seeAlso <ui.ttl> .\n";
    return text;
}

juce::String dsp (const juce::String& uri, const juce::String& uiUri)
{
    const auto parameters = lv2Parameters();
    const auto project = uri + "#project";

    juce::String text;
    text << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
         << "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
         << "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
         << "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
         << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
         << "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
         << "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
         << "@prefix plug:  <" << uri << ":> .\n"
         << "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
         << "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
         << "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
         << "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
         << "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
         << "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
         << "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
         << "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
         << "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n";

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
         << "plug:input_group_1\n"
         << "\ta pg:InputGroup ;\n"
         << "\tlv2:name \"Input\" ;\n"
         << "\tlv2:symbol \"input_group_1\" .\n"
         << "\n"
         << "plug:output_group_1\n"
         << "\ta pg:OutputGroup ;\n"
         << "\tlv2:name \"Output\" ;\n"
         << "\tlv2:symbol \"output_group_1\" .\n"
         << "\n"
         << iri (uri) << "\n"
         << "\ta lv2:Plugin , lv2:FilterPlugin ;\n"
         << "\tui:ui " << iri (uiUri) << " ;\n"
         << "\tdoap:name " << quoted (JucePlugin_Name) << " ;\n"
         << "\tdoap:description " << quoted (JucePlugin_Desc) << " ;\n"
         << versionLines()
         << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
         << "\tlv2:project " << iri (project) << " ;\n"
         << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
         << "\tlv2:extensionData state:interface ;\n"
         << "\tlv2:requiredFeature urid:map , opts:options , bufs:boundedBlockLength ;\n"
         << "\topts:supportedOption bufs:maxBlockLength ;\n"
         << "\tpg:mainInput plug:input_group_1 ;\n"
         << "\tpg:mainOutput plug:output_group_1 ;\n"
         << "\tpatch:writable " << properties.joinIntoString (" , ") << " ;\n"
         << "\tpatch:readable " << properties.joinIntoString (" , ") << " ;\n"
         << "\tlv2:port [\n";

    // JUCE's client's ports, in its order: the stereo pair in and out, its event input and output,
    // latency, free-wheeling and enabled.
    const char* const designations[] { "pg:left", "pg:right" };
    auto index = 0;
    juce::StringArray ports;

    for (const auto isInput : { true, false })
        for (int channel = 0; channel < 2; ++channel)
        {
            juce::String port;
            port << "\t\ta lv2:" << (isInput ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
                 << "\t\tlv2:index " << index++ << " ;\n"
                 << "\t\tlv2:symbol \"audio_" << (isInput ? "in_" : "out_") << channel + 1 << "\" ;\n"
                 << "\t\tlv2:name \"Audio " << (isInput ? "In " : "Out ") << channel + 1 << "\" ;\n"
                 << "\t\tpg:group plug:" << (isInput ? "input_group_1" : "output_group_1") << " ;\n"
                 << "\t\tlv2:designation " << designations[channel] << " ;\n";
            ports.add (port);
        }

    // JUCE sizes its event ports for every parameter's message in one block, with room to spare.
    const auto eventBufferSize = static_cast<int> (parameters.size()) * 72 + 8192;

    for (const auto isInput : { true, false })
    {
        juce::String port;
        port << "\t\ta " << (isInput ? "lv2:InputPort" : "lv2:OutputPort") << " , atom:AtomPort ;\n"
             << "\t\trsz:minimumSize " << eventBufferSize << " ;\n"
             << "\t\tatom:bufferType atom:Sequence ;\n"
             // The input takes the transport's position: the rise follows it.
             << "\t\tatom:supports patch:Message" << (isInput ? " , time:Position" : "") << " ;\n"
             << "\t\tlv2:designation lv2:control ;\n"
             << "\t\tlv2:index " << index++ << " ;\n"
             << "\t\tlv2:symbol \"" << (isInput ? "in" : "out") << "\" ;\n"
             << "\t\tlv2:name \"" << (isInput ? "In" : "Out") << "\" ;\n";
        ports.add (port);
    }

    {
        juce::String port;
        port << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
             << "\t\tlv2:designation lv2:latency ;\n"
             << "\t\tlv2:index " << index++ << " ;\n"
             << "\t\tlv2:symbol \"latency\" ;\n"
             << "\t\tlv2:name \"Latency\" ;\n"
             << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
             << "\t\tunits:unit units:frame ;\n";
        ports.add (port);
    }

    for (const auto& [designation, symbol, name, defaultValue] : { std::tuple { "freeWheeling", "freeWheeling", "Free Wheeling", "0.0" },
             std::tuple { "enabled", "enabled", "Enabled", "1.0" } })
    {
        juce::String port;
        port << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
             << "\t\tlv2:designation lv2:" << designation << " ;\n"
             << "\t\tlv2:index " << index++ << " ;\n"
             << "\t\tlv2:symbol \"" << symbol << "\" ;\n"
             << "\t\tlv2:name \"" << name << "\" ;\n"
             << "\t\tlv2:default " << defaultValue << " ;\n"
             << "\t\tlv2:minimum 0.0 ;\n"
             << "\t\tlv2:maximum 1.0 ;\n"
             << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";
        ports.add (port);
    }

    text << ports.joinIntoString ("\t] , [\n") << "\t] .\n";

    // Its maintainer, licence and release are the project's, a node of its own.
    text << "\n"
         << iri (project) << "\n"
         << "\ta doap:Project ;\n"
         << "\tdoap:name " << quoted (JucePlugin_Name) << " ;\n"
         << "\tdoap:maintainer [\n"
         << "\t\ta foaf:Person ;\n"
         << "\t\tfoaf:name " << quoted (JucePlugin_Manufacturer) << " ;\n"
         << "\t\tfoaf:homepage " << iri (JucePlugin_ManufacturerWebsite) << " ;\n"
         << "\t\tfoaf:mbox " << iri ("mailto:" JucePlugin_ManufacturerEmail) << " ;\n"
         << "\t] ;\n"
         << "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n"
         << "\tdoap:release [\n"
         << "\t\ta doap:Version ;\n"
         << "\t\tdoap:revision " << quoted (JucePlugin_VersionString) << " ;\n"
         << "\t] .\n";

    return text;
}

juce::String ui (const juce::String& uiUri, bool editorIsResizable)
{
    juce::String text;
    text << "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
         << "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
         << "@prefix param: <http://lv2plug.in/ns/ext/parameters#> .\n"
         << "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
         << "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
         << "\n"
         << iri (uiUri) << "\n"
         << "\tlv2:extensionData ui:idleInterface , opts:interface , ui:resize ;\n"
         << "\tlv2:requiredFeature ui:idleInterface , urid:map , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
         << "\tlv2:optionalFeature " << (editorIsResizable ? "ui:resize" : "ui:noUserResize") << " , opts:options ;\n"
         << "\topts:supportedOption ui:scaleFactor , param:sampleRate .\n";
    return text;
}

int writeDescription (const char* binaryPath)
{
    const auto path = juce::String::fromUTF8 (binaryPath);
    const auto binary = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);

    auto editorIsResizable = false;
    {
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;
        LiftoraSyncProcessor processor;
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editorIsResizable = editor->isResizable();
    }

    const juce::String uri (JucePlugin_LV2URI), uiUri (juce_lv2ui_descriptor (0)->URI);
    const auto binaryName = juce::URL::addEscapeChars (binary.getFileName(), false);

    for (const auto& [name, content] : { std::pair { "manifest.ttl", manifest (uri, uiUri, binaryName) },
             std::pair { "dsp.ttl", dsp (uri, uiUri) },
             std::pair { "ui.ttl", ui (uiUri, editorIsResizable) } })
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

/** JUCE's plug-in with its event input completed for hosts that give the position in bars
    (Lv2PositionBeats): the host's handle is this, around JUCE's. */
struct Instance
{
    static constexpr uint32_t eventInputPort = 4; // JUCE's port order (see the description above)

    Instance (LV2_Handle plugin, const LV2_URID_Map& map)
        : juce (plugin),
          beats (map)
    {
    }

    LV2_Handle juce;
    Lv2PositionBeats beats;
    const LV2_Atom_Sequence* hostEvents = nullptr;
};

Instance& instanceOf (LV2_Handle handle) { return *static_cast<Instance*> (handle); }

const LV2_Descriptor& juceDescriptor() { return *juce_lv2_descriptor (0); }

const LV2_State_Interface& juceState()
{
    return *static_cast<const LV2_State_Interface*> (juceDescriptor().extension_data (LV2_STATE__interface));
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    { return juceState().save (instanceOf (handle).juce, store, state, flags, features); },
    [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    { return juceState().restore (instanceOf (handle).juce, retrieve, state, flags, features); }
};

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
            auto* plugin = juceDescriptor().instantiate (self, rate, bundle, features);
            if (plugin == nullptr)
                return nullptr;
            return new Instance (plugin, *map);
        };
        copy.connect_port = [] (LV2_Handle handle, uint32_t port, void* data)
        {
            auto& instance = instanceOf (handle);
            if (port == Instance::eventInputPort)
                instance.hostEvents = static_cast<const LV2_Atom_Sequence*> (data);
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
            juceDescriptor().run (instance.juce, samples);
        };
        copy.deactivate = [] (LV2_Handle handle)
        { juceDescriptor().deactivate (instanceOf (handle).juce); };
        copy.cleanup = [] (LV2_Handle handle)
        {
            auto* instance = &instanceOf (handle);
            juceDescriptor().cleanup (instance->juce);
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
