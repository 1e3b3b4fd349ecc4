// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>

/** Who and what the plug-in is, as its LV2 description tells hosts. */
struct Lv2Identity
{
    juce::String uri, uiUri, name, description;
    juce::String maker, homepage, email;
    juce::String licence; // a URI
    juce::String version; // major.minor.micro
};

#if defined(JucePlugin_LV2URI)
/** The identity of the plug-in this is compiled into, from JUCE's settings for it; `uiUri` is
    the URI JUCE's UI answers to, which it chose. */
inline Lv2Identity compiledPluginIdentity (const char* uiUri)
{
    Lv2Identity identity;
    identity.uri = JucePlugin_LV2URI;
    identity.uiUri = uiUri;
    identity.name = JucePlugin_Name;
    identity.description = JucePlugin_Desc;
    identity.maker = JucePlugin_Manufacturer;
    identity.homepage = JucePlugin_ManufacturerWebsite;
    identity.email = JucePlugin_ManufacturerEmail;
    identity.licence = "https://spdx.org/licenses/GPL-3.0-or-later";
    identity.version = JucePlugin_VersionString;
    return identity;
}
#endif

// The pieces of an LV2 bundle's description that both plug-ins' bundles write alike: Turtle's
// literals, and what they say of JUCE's LV2 client (its audio and event ports, its own control
// ports, its UI), of the plug-in and of the project. What they say must match what JUCE's client
// does at run time. A port's text opens with "\t] , [\n", closing the one before: portList
// makes the list.
namespace Lv2Turtle
{
inline juce::String number (double value)
{
    return juce::String (value);
}

/** A Turtle string literal. */
inline juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n") + "\"";
}

inline juce::String iri (const juce::String& uri)
{
    return "<" + uri + ">";
}

/** The "@prefix" lines of the vocabularies `names`, in the order given; "plug" is the plug-in's own
    (the properties and port groups under `pluginUri`). */
inline juce::String prefixes (std::initializer_list<const char*> names, const juce::String& pluginUri = {})
{
    struct Vocabulary
    {
        const char *name, *uri;
    };
    static constexpr Vocabulary vocabularies[] {
        { "atom", "http://lv2plug.in/ns/ext/atom#" },
        { "bufs", "http://lv2plug.in/ns/ext/buf-size#" },
        { "doap", "http://usefulinc.com/ns/doap#" },
        { "foaf", "http://xmlns.com/foaf/0.1/" },
        { "lv2", "http://lv2plug.in/ns/lv2core#" },
        { "opts", "http://lv2plug.in/ns/ext/options#" },
        { "param", "http://lv2plug.in/ns/ext/parameters#" },
        { "patch", "http://lv2plug.in/ns/ext/patch#" },
        { "pg", "http://lv2plug.in/ns/ext/port-groups#" },
        { "pprop", "http://lv2plug.in/ns/ext/port-props#" },
        { "pset", "http://lv2plug.in/ns/ext/presets#" },
        { "rdf", "http://www.w3.org/1999/02/22-rdf-syntax-ns#" },
        { "rdfs", "http://www.w3.org/2000/01/rdf-schema#" },
        { "rsz", "http://lv2plug.in/ns/ext/resize-port#" },
        { "state", "http://lv2plug.in/ns/ext/state#" },
        { "time", "http://lv2plug.in/ns/ext/time#" },
        { "ui", "http://lv2plug.in/ns/extensions/ui#" },
        { "units", "http://lv2plug.in/ns/extensions/units#" },
        { "urid", "http://lv2plug.in/ns/ext/urid#" },
        { "xsd", "http://www.w3.org/2001/XMLSchema#" },
    };

    juce::String text;

    for (const juce::String name : names)
    {
        auto uri = name == "plug" ? pluginUri + ":" : juce::String();
        for (const auto& vocabulary : vocabularies)
            if (name == vocabulary.name)
                uri = vocabulary.uri;
        jassert (uri.isNotEmpty());

        text << "@prefix " << (name + ":").paddedRight (' ', 7) << iri (uri) << " .\n";
    }

    return text;
}

inline juce::String projectUri (const Lv2Identity& identity)
{
    return identity.uri + "#project";
}

/** LV2 reads the version's last two numbers as the plug-in's minor and micro version. */
inline juce::String versionLines (const Lv2Identity& identity)
{
    const auto parts = juce::StringArray::fromTokens (identity.version, ".", "");
    jassert (parts.size() == 3);

    return "\tlv2:minorVersion " + juce::String (parts[1].getIntValue()) + " ;\n"
           + "\tlv2:microVersion " + juce::String (parts[2].getIntValue()) + " ;\n";
}

/** The manifest's plug-in and UI, both in the binary `binaryName`. The version stands here as
    well as in dsp.ttl: hosts compare installed copies by it without reading further. */
inline juce::String manifestEntries (const Lv2Identity& identity, const juce::String& binaryName)
{
    juce::String text;
    text << iri (identity.uri) << "\n"
         << "\ta lv2:Plugin ;\n"
         << "\tlv2:binary " << iri (binaryName) << " ;\n"
         << versionLines (identity)
         << "\trdfs:seeAlso <dsp.ttl> .\n"
         << "\n"
         << iri (identity.uiUri) << "\n"
         << "\ta ui:X11UI ;\n"
         << "\tlv2:binary " << iri (binaryName) << " ;\n"
         << "\trdfs:seeAlso <ui.ttl> .\n";
    return text;
}

/** The main buses' port groups, named after the buses. */
inline juce::String portGroups (const juce::String& inputName, const juce::String& outputName)
{
    juce::String text;
    text << "plug:input_group_1\n"
         << "\ta pg:InputGroup ;\n"
         << "\tlv2:name " << quoted (inputName) << " ;\n"
         << "\tlv2:symbol \"input_group_1\" .\n"
         << "\n"
         << "plug:output_group_1\n"
         << "\ta pg:OutputGroup ;\n"
         << "\tlv2:name " << quoted (outputName) << " ;\n"
         << "\tlv2:symbol \"output_group_1\" .\n";
    return text;
}

/** The plug-in's node up to its properties and ports: what it is, its UI, name, version, licence
    and project, and the features and options of JUCE's client. */
inline juce::String pluginHead (const Lv2Identity& identity)
{
    juce::String text;
    // A filter by its class: hosts file a plug-in under its class (Ardour and Carla by its
    // label), and a generator is filed with the instruments, which take no audio in.
    text << iri (identity.uri) << "\n"
         << "\ta lv2:Plugin , lv2:FilterPlugin ;\n"
         << "\tui:ui " << iri (identity.uiUri) << " ;\n"
         << "\tdoap:name " << quoted (identity.name) << " ;\n"
         << "\tdoap:description " << quoted (identity.description) << " ;\n"
         << versionLines (identity)
         << "\tdoap:license " << iri (identity.licence) << " ;\n"
         << "\tlv2:project " << iri (projectUri (identity)) << " ;\n"
         << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
         << "\tlv2:extensionData state:interface ;\n"
         << "\tlv2:requiredFeature urid:map , opts:options , bufs:boundedBlockLength ;\n"
         << "\topts:supportedOption bufs:maxBlockLength ;\n"
         << "\tpg:mainInput plug:input_group_1 ;\n"
         << "\tpg:mainOutput plug:output_group_1 ;\n";
    return text;
}

/** JUCE's client's audio ports of one direction, a stereo pair at most, which it designates. */
inline juce::String audioPorts (bool isInput, uint32_t firstIndex, uint32_t count)
{
    const char* const designations[] { "pg:left", "pg:right" };
    jassert (count <= std::size (designations));

    const juce::String direction = isInput ? "in" : "out";
    juce::String text;

    for (uint32_t channel = 0; channel < count; ++channel)
        text << "\t] , [\n"
             << "\t\ta lv2:" << (isInput ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
             << "\t\tlv2:index " << static_cast<int> (firstIndex + channel) << " ;\n"
             << "\t\tlv2:symbol \"audio_" << direction << "_" << static_cast<int> (channel + 1) << "\" ;\n"
             << "\t\tlv2:name \"Audio " << (isInput ? "In " : "Out ") << static_cast<int> (channel + 1) << "\" ;\n"
             << "\t\tpg:group plug:" << (isInput ? "input_group_1" : "output_group_1") << " ;\n"
             << "\t\tlv2:designation " << designations[channel] << " ;\n";

    return text;
}

/** JUCE's client's event port of one direction, for messages of the kinds `supports` lists. JUCE
    sizes its event ports for every parameter's message in one block, with room to spare. */
inline juce::String eventPort (bool isInput, uint32_t index, int numParameters, const char* supports)
{
    juce::String port;
    port << "\t] , [\n"
         << "\t\ta " << (isInput ? "lv2:InputPort" : "lv2:OutputPort") << " , atom:AtomPort ;\n"
         << "\t\trsz:minimumSize " << numParameters * 72 + 8192 << " ;\n"
         << "\t\tatom:bufferType atom:Sequence ;\n"
         << "\t\tatom:supports " << supports << " ;\n"
         << "\t\tlv2:designation lv2:control ;\n"
         << "\t\tlv2:index " << static_cast<int> (index) << " ;\n"
         << "\t\tlv2:symbol \"" << (isInput ? "in" : "out") << "\" ;\n"
         << "\t\tlv2:name \"" << (isInput ? "In" : "Out") << "\" ;\n";
    return port;
}

/** JUCE's client's own control ports: latency, free-wheeling and enabled. */
inline juce::String clientControlPorts (uint32_t latency, uint32_t freeWheeling, uint32_t enabled)
{
    juce::String text;
    text << "\t] , [\n"
         << "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
         << "\t\tlv2:designation lv2:latency ;\n"
         << "\t\tlv2:index " << static_cast<int> (latency) << " ;\n"
         << "\t\tlv2:symbol \"latency\" ;\n"
         << "\t\tlv2:name \"Latency\" ;\n"
         << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
         << "\t\tunits:unit units:frame ;\n";

    struct Toggle
    {
        uint32_t index;
        const char *symbol, *name, *defaultValue;
    };
    const Toggle toggles[] { { freeWheeling, "freeWheeling", "Free Wheeling", "0.0" }, { enabled, "enabled", "Enabled", "1.0" } };

    for (const auto& toggle : toggles)
        text << "\t] , [\n"
             << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
             << "\t\tlv2:designation lv2:" << toggle.symbol << " ;\n"
             << "\t\tlv2:index " << static_cast<int> (toggle.index) << " ;\n"
             << "\t\tlv2:symbol \"" << toggle.symbol << "\" ;\n"
             << "\t\tlv2:name \"" << toggle.name << "\" ;\n"
             << "\t\tlv2:default " << toggle.defaultValue << " ;\n"
             << "\t\tlv2:minimum 0.0 ;\n"
             << "\t\tlv2:maximum 1.0 ;\n"
             << "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n";

    return text;
}

/** The rest of a port list opened with "lv2:port [": the ports, each closing the one before. */
inline juce::String portList (const juce::String& ports)
{
    return ports.fromFirstOccurrenceOf ("\t] , [\n", false, false) + "\t] .\n";
}

/** The project's node: its maintainer, licence and release. */
inline juce::String projectNode (const Lv2Identity& identity)
{
    juce::String text;
    text << iri (projectUri (identity)) << "\n"
         << "\ta doap:Project ;\n"
         << "\tdoap:name " << quoted (identity.name) << " ;\n"
         << "\tdoap:maintainer [\n"
         << "\t\ta foaf:Person ;\n"
         << "\t\tfoaf:name " << quoted (identity.maker) << " ;\n"
         << "\t\tfoaf:homepage " << iri (identity.homepage) << " ;\n"
         << "\t\tfoaf:mbox " << iri ("mailto:" + identity.email) << " ;\n"
         << "\t] ;\n"
         << "\tdoap:license " << iri (identity.licence) << " ;\n"
         << "\tdoap:release [\n"
         << "\t\ta doap:Version ;\n"
         << "\t\tdoap:revision " << quoted (identity.version) << " ;\n"
         << "\t] .\n";
    return text;
}

/** ui.ttl: JUCE's UI, its interfaces and the host features it needs or can use. */
inline juce::String uiDescription (const Lv2Identity& identity, bool editorIsResizable)
{
    juce::String text;
    text << prefixes ({ "lv2", "opts", "param", "ui", "urid" })
         << "\n"
         << iri (identity.uiUri) << "\n"
         // The interfaces the UI offers through its extension data...
         << "\tlv2:extensionData ui:idleInterface , opts:interface , ui:resize ;\n"
         // ...and the host features it needs or can use; a fixed size is a feature of its own.
         << "\tlv2:requiredFeature ui:idleInterface , urid:map , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
         << "\tlv2:optionalFeature " << (editorIsResizable ? "ui:resize" : "ui:noUserResize") << " , opts:options ;\n"
         << "\topts:supportedOption ui:scaleFactor , param:sampleRate .\n";
    return text;
}
// The factory bank's presets live under the plug-in's URI, named by their slug; hosts' sessions and
// users' menus keep them.
inline juce::String factoryPresetUri (const Lv2Identity& identity, const juce::String& slug) { return identity.uri + "/presets/" + slug; }

/** What a factory preset is, as the manifest lists it and presets.ttl describes it. */
inline juce::String factoryPresetHead (const Lv2Identity& identity, const juce::String& slug, const char* name)
{
    juce::String text;
    text << "\n"
         << iri (factoryPresetUri (identity, slug)) << "\n"
         << "\ta pset:Preset ;\n"
         << "\tlv2:appliesTo " << iri (identity.uri) << " ;\n"
         << "\trdfs:label " << quoted (name) << " ;\n";
    return text;
}

} // namespace Lv2Turtle
