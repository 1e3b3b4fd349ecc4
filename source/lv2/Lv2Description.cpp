// SPDX-License-Identifier: GPL-3.0-or-later
// The bundle's description, written from the parameter table and the project's identity. What it
// says of JUCE's client (its ports, features, interfaces, UI and the state key its presets use)
// must match what that client does at run time; what it says of the parameters matches this layer.
// lv2_validate checks the result against LV2's own vocabulary.

#include "Lv2Description.h"
#include "Lv2Ports.h"
#include "Presets.h"

namespace
{
using namespace Lv2Turtle;

// JUCE's client names its UI, its presets and the state key that selects a program after the
// plug-in's URI; hosts' saved presets hold these.
juce::String presetUri (const Lv2Identity& identity, int index) { return identity.uri + ":preset" + juce::String (index + 1); }
juce::String programPropertyUri (const Lv2Identity& identity) { return identity.uri + ":Program"; }

/** A preset's value for every parameter's control port, which hosts set when it is chosen. */
template <typename ValueOf>
juce::String portValues (ValueOf&& valueOf)
{
    juce::String text { "\tlv2:port" };
    for (size_t i = 0; i < numParameters; ++i)
        text << (i == 0 ? " [\n" : " , [\n")
             << "\t\tlv2:symbol \"" << parameterTable[i].id << "\" ;\n"
             << "\t\tpset:value " << number (valueOf (i)) << "\n"
             << "\t]";
    return text;
}

juce::String manifest (const Lv2Identity& identity, const Lv2PluginFacts& facts, const juce::String& binaryName)
{
    juce::String text;
    text << prefixes ({ "lv2", "pset", "rdf", "rdfs", "state", "ui", "xsd" })
         << "\n"
         << manifestEntries (identity, binaryName);

    // The processor's one program is its defaults. Its key alone changes nothing (the processor
    // holds no other program), so the preset carries the defaults as port values: choosing it
    // resets every control. Hosts' sessions and menus keep its URI and its key.
    jassert (facts.programNames.size() <= 1);
    for (int i = 0; i < facts.programNames.size(); ++i)
        text << "\n"
             << iri (presetUri (identity, i)) << "\n"
             << "\ta pset:Preset ;\n"
             << "\tlv2:appliesTo " << iri (identity.uri) << " ;\n"
             << "\trdfs:label " << quoted (facts.programNames[i]) << " ;\n"
             << "\tstate:state [ " << iri (programPropertyUri (identity)) << " \"" << i << "\"^^xsd:int ] ;\n"
             << portValues ([] (size_t p) { return parameterTable[p].defaultValue; }) << " .\n";

    // The factory bank: listed here, described in presets.ttl, which hosts read when one is chosen.
    for (const auto& preset : presetTable)
        text << factoryPresetHead (identity, presetSlug (preset), preset.name) << "\trdfs:seeAlso <presets.ttl> .\n";

    // The presets' one key, defined so that validators and hosts know what it holds.
    if (! facts.programNames.isEmpty())
        text << "\n"
             << iri (programPropertyUri (identity)) << "\n"
             << "\ta rdf:Property ;\n"
             << "\trdfs:label \"program\" ;\n"
             << "\trdfs:comment \"The index of the plug-in's program that a preset selects.\" ;\n"
             << "\trdfs:range xsd:int .\n";

    return text;
}

/** JUCE's client's own ports between the audio and the parameters. */
juce::String clientPorts()
{
    // Only parameter messages: the processor never reads the play head, and a host told the
    // input takes the transport's position works it out and sends it (Ardour almost every
    // cycle), for JUCE's client to parse on the audio thread for nothing.
    return eventPort (true, Lv2Ports::eventInput, numParameters, "patch:Message")
           + eventPort (false, Lv2Ports::eventOutput, numParameters, "patch:Message")
           + clientControlPorts (Lv2Ports::latency, Lv2Ports::freeWheeling, Lv2Ports::enabled);
}

/** One control port per parameter, with what a host shows of it. */
juce::String parameterPorts()
{
    juce::String text;

    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& parameter = parameterTable[i];

        text << "\t] , [\n"
             << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
             << "\t\tlv2:index " << static_cast<int> (Lv2Ports::parameterPort (i)) << " ;\n"
             << "\t\tlv2:symbol " << quoted (parameter.id) << " ;\n"
             << "\t\tlv2:name " << quoted (parameter.name) << " ;\n"
             << "\t\tlv2:default " << number (parameter.defaultValue) << " ;\n"
             << "\t\tlv2:minimum " << number (parameter.start) << " ;\n"
             << "\t\tlv2:maximum " << number (parameter.end) << " ;\n";

        if (parameter.lv2Unit != nullptr)
            text << "\t\tunits:unit " << parameter.lv2Unit << " ;\n";

        if (parameter.logarithmic)
            text << "\t\tlv2:portProperty pprop:logarithmic ;\n";

        if (parameter.numChoices() > 0)
        {
            // A choice's number is its place in the list, counted in steps from the start.
            text << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
                 << "\t\tlv2:scalePoint ";

            for (int choice = 0; choice < parameter.numChoices(); ++choice)
                text << (choice > 0 ? " , " : "") << "[ rdfs:label " << quoted (parameter.choices[static_cast<size_t> (choice)])
                     << " ; rdf:value " << number (parameter.start + static_cast<float> (choice) * parameter.interval) << " ]";

            text << " ;\n";
        }
    }

    return text;
}

juce::String dsp (const Lv2Identity& identity)
{
    // JUCE's client designates the channels of its stereo buses.
    static_assert (Lv2Ports::numAudioInputs == 2 && Lv2Ports::numAudioOutputs == 2);

    juce::String text;
    text << prefixes ({ "atom", "bufs", "doap", "foaf", "lv2", "opts", "patch", "pg", "plug", "pprop", "rdf", "rdfs", "rsz", "state", "ui", "units", "urid" }, identity.uri)
         << "\n"
         << portGroups (LiftoraAudioProcessor::inputBus.name, LiftoraAudioProcessor::outputBus.name)
         << "\n"
         << pluginHead (identity)
         << "\tlv2:port [\n"
         << portList (audioPorts (true, Lv2Ports::firstAudioInput, Lv2Ports::numAudioInputs)
                      + audioPorts (false, Lv2Ports::firstAudioOutput, Lv2Ports::numAudioOutputs)
                      + clientPorts()
                      + parameterPorts())
         << "\n"
         << projectNode (identity);

    return text;
}

/** Each factory preset as the value of every parameter's control port. */
juce::String presets (const Lv2Identity& identity)
{
    juce::String text;
    text << prefixes ({ "lv2", "pset", "rdfs" });

    for (const auto& preset : presetTable)
    {
        text << factoryPresetHead (identity, presetSlug (preset), preset.name)
             << "\trdfs:comment " << quoted (preset.description) << " ;\n"
             << portValues ([&preset] (size_t p) { return preset.values[p]; }) << " .\n";
    }
    return text;
}
} // namespace

Lv2BundleText describeLv2Bundle (const Lv2Identity& identity, const Lv2PluginFacts& facts, const juce::String& binaryName)
{
    return { manifest (identity, facts, binaryName), dsp (identity), uiDescription (identity, facts.editorIsResizable), presets (identity) };
}
