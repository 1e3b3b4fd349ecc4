// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 build: JUCE's LV2 client, with the eight parameters as ordinary control ports.
//
// JUCE's client describes parameters as patch properties that it announces only when they change
// on the plug-in's side. Hosts that drive control ports cannot show or set those at all, and hosts
// that ask for property values never get an answer. So this layer sits in front of JUCE's
// descriptors (the build renames JUCE's entry points to juce_lv2_descriptor and
// juce_lv2ui_descriptor) and turns the parameters into control ports:
//
// - the plug-in's description gets one control port per parameter after JUCE's own ports, with
//   its range, default, unit, logarithmic hint and named choices, and loses the property list and
//   the transport position it never reads;
// - a value the host puts on a port reaches JUCE's client as the property message it understands;
// - a value the plug-in sets itself (its editor, a restored state) leaves JUCE's client as a
//   property message, which is taken out of the host's stream and handed to the plug-in's UI,
//   which asks the host to set the port (the only way a plug-in can change a control port).
//
// JUCE's client keeps doing everything else, its saved-state format included, so states that
// hosts saved before the ports existed still load.
//
// The description files JUCE writes are also put right where LV2's own vocabulary says otherwise
// (lv2_validate checks the bundle against it): the plug-in is a doap:Project, which its maintainer
// and release need, the maintainer's address is a mailto: URI, the program property JUCE's preset
// uses is defined, the version stands in the manifest, where hosts compare installed copies, and
// the UI lists each of its interfaces as extension data and each host feature as a feature.

#include "ControlPortSync.h"
#include "Lv2MessageThread.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wconversion", "-Wsign-conversion", "-Wpedantic", "-Wold-style-cast", "-Wcast-align", "-Wzero-as-null-pointer-constant", "-Wshadow", "-Wparentheses")
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

extern "C"
{
    const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);
    const LV2UI_Descriptor* juce_lv2ui_descriptor (uint32_t index);
}

namespace
{
// JUCE's client numbers its ports: audio inputs, audio outputs, then its event input and output,
// latency, free-wheeling and enabled. The parameters' ports follow. The description is checked
// against the processor's channel counts when it is written.
constexpr uint32_t numAudioInputs = 2, numAudioOutputs = 2;
constexpr uint32_t eventInputPort = numAudioInputs + numAudioOutputs;
constexpr uint32_t eventOutputPort = eventInputPort + 1;
constexpr uint32_t firstParameterPort = eventInputPort + 5;

// Private event buffers between the host's and JUCE's: room for far more than a block's events.
constexpr size_t eventBufferBytes = size_t { 64 } * 1024;

const char* const turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

/** The URI under which JUCE's client knows a parameter's property. */
juce::String propertyUri (const juce::String& id)
{
    return juce::String (JucePlugin_LV2URI) + ":" + juce::URL::addEscapeChars (id, true);
}

/** Calls fn (event) for each event of a sequence. */
template <typename Fn>
void forEachEvent (const LV2_Atom_Sequence* sequence, Fn&& fn)
{
    for (auto* event = lv2_atom_sequence_begin (&sequence->body);
         ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
         event = lv2_atom_sequence_next (event))
        if (! fn (*event))
            return;
}

const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri)
{
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return *feature;

    return nullptr;
}

struct Instance
{
    const LV2_Descriptor* juce = nullptr;
    LV2_Handle juceHandle = nullptr;
    LV2_URID_Map map {};

    // Set up once: initialising a forge maps its URIs through the host, which may lock.
    LV2_Atom_Forge forge {};

    LV2_URID atomSequence = 0, atomObject = 0, atomFloat = 0, atomUrid = 0;
    LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;
    std::array<LV2_URID, numParameters> parameterUrids {};

    std::array<const float*, numParameters> controls {};
    const LV2_Atom_Sequence* hostEvents = nullptr;
    LV2_Atom_Sequence* hostNotifications = nullptr;

    // Eight-byte aligned, as atoms must be.
    std::vector<uint64_t> eventsForJuce = std::vector<uint64_t> (eventBufferBytes / sizeof (uint64_t));
    std::vector<uint64_t> notificationsFromJuce = std::vector<uint64_t> (eventBufferBytes / sizeof (uint64_t));

    ControlPortSync<numParameters> sync;

    LV2_URID urid (const char* uri) const { return map.map (map.handle, uri); }

    std::optional<size_t> parameterIndex (LV2_URID property) const
    {
        for (size_t i = 0; i < numParameters; ++i)
            if (parameterUrids[i] == property)
                return i;

        return {};
    }

    void connect (uint32_t port, void* data)
    {
        if (port >= firstParameterPort && port < firstParameterPort + numParameters)
            controls[port - firstParameterPort] = static_cast<const float*> (data);
        else if (port == eventInputPort)
            hostEvents = static_cast<const LV2_Atom_Sequence*> (data);
        else if (port == eventOutputPort)
            hostNotifications = static_cast<LV2_Atom_Sequence*> (data);
        else
            juce->connect_port (juceHandle, port, data);
    }

    void run (uint32_t numFrames)
    {
        writeEventsForJuce();

        auto* notifications = reinterpret_cast<LV2_Atom_Sequence*> (notificationsFromJuce.data());
        notifications->atom.type = 0;
        notifications->atom.size = static_cast<uint32_t> (eventBufferBytes - sizeof (LV2_Atom));

        juce->run (juceHandle, numFrames);

        passOnNotifications();
    }

    /** The host's events, behind a property message for every port the host has changed. */
    void writeEventsForJuce()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsForJuce.data()), eventBufferBytes);

        LV2_Atom_Forge_Frame sequence {};
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        sync.takeHostValues (controls.data(), [&] (size_t index, float value)
            {
            LV2_Atom_Forge_Frame object {};
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, patchSet);
            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, parameterUrids[index]);
            lv2_atom_forge_key (&forge, patchValue);
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object); });

        if (hostEvents != nullptr && hostEvents->atom.type == atomSequence)
        {
            // Out of room, the rest of this block's events are dropped.
            forEachEvent (hostEvents, [&] (const LV2_Atom_Event& event)
                { return lv2_atom_forge_frame_time (&forge, event.time.frames) != 0
                         && lv2_atom_forge_write (&forge, &event.body, sizeof (LV2_Atom) + event.body.size) != 0; });
        }

        lv2_atom_forge_pop (&forge, &sequence);
    }

    /** JUCE's notifications go on to the host, except its parameter messages, which are the
        plug-in's own changes and go to the UI instead. */
    void passOnNotifications()
    {
        const auto canWrite = hostNotifications != nullptr;

        LV2_Atom_Forge_Frame sequence {};

        if (canWrite)
        {
            const auto capacity = sizeof (LV2_Atom) + hostNotifications->atom.size;
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (hostNotifications), capacity);
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        }

        const auto* notifications = reinterpret_cast<const LV2_Atom_Sequence*> (notificationsFromJuce.data());

        if (notifications->atom.type == atomSequence)
        {
            forEachEvent (notifications, [&] (const LV2_Atom_Event& event)
                {
                if (takeParameterMessage (event.body) || ! canWrite)
                    return true;

                return lv2_atom_forge_frame_time (&forge, event.time.frames) != 0
                       && lv2_atom_forge_write (&forge, &event.body, sizeof (LV2_Atom) + event.body.size) != 0; });
        }

        if (canWrite)
            lv2_atom_forge_pop (&forge, &sequence);
    }

    bool takeParameterMessage (const LV2_Atom& body)
    {
        if (body.type != atomObject)
            return false;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&body);

        if (object->body.otype != patchSet)
            return false;

        const LV2_Atom* property = nullptr;
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

        if (property == nullptr || property->type != atomUrid || value == nullptr || value->type != atomFloat)
            return false;

        const auto index = parameterIndex (reinterpret_cast<const LV2_Atom_URID*> (property)->body);

        if (! index.has_value())
            return false;

        sync.pluginChanged (*index, reinterpret_cast<const LV2_Atom_Float*> (value)->body);
        return true;
    }
};

const LV2_State_Interface* juceStateInterface()
{
    return static_cast<const LV2_State_Interface*> (juce_lv2_descriptor (0)->extension_data (LV2_STATE__interface));
}

//==============================================================================
// The plug-in's description: JUCE's, with the parameters as control ports.

/** Replaces the first occurrence of a piece of text, which must be there. */
bool replaceOnce (juce::String& text, const juce::String& from, const juce::String& to)
{
    const auto start = text.indexOf (from);

    if (start < 0)
        return false;

    text = text.replaceSection (start, from.length(), to);
    return true;
}

/** Removes the text from the first occurrence of start up to and including the next end. */
bool removeSpan (juce::String& text, const juce::String& start, const juce::String& end)
{
    const auto from = text.indexOf (start);

    if (from < 0)
        return false;

    const auto to = text.indexOf (from, end);

    if (to < 0)
        return false;

    text = text.replaceSection (from, to + end.length() - from, {});
    return true;
}

juce::String number (float value)
{
    return juce::String (static_cast<double> (value));
}

juce::String describeParameterPorts (LiftoraAudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    juce::String ports;

    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto& presentation = parameterTable[i];
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);
        jassert (parameter != nullptr && parameter->getParameterID() == presentation.id);

        const auto& range = parameter->getNormalisableRange();

        ports << "\t] , [\n"
              << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
              << "\t\tlv2:index " << static_cast<int> (firstParameterPort + i) << " ;\n"
              << "\t\tlv2:symbol \"" << presentation.id << "\" ;\n"
              << "\t\tlv2:name \"" << parameter->getName (64) << "\" ;\n"
              << "\t\tlv2:default " << number (range.convertFrom0to1 (parameter->getDefaultValue())) << " ;\n"
              << "\t\tlv2:minimum " << number (range.start) << " ;\n"
              << "\t\tlv2:maximum " << number (range.end) << " ;\n";

        if (presentation.lv2Unit != nullptr)
            ports << "\t\tunits:unit " << presentation.lv2Unit << " ;\n";

        if (presentation.logarithmic)
            ports << "\t\tlv2:portProperty pprop:logarithmic ;\n";

        if (presentation.numChoices() > 0)
        {
            ports << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
                  << "\t\tlv2:scalePoint ";

            for (auto value = range.start; value <= range.end; value += range.interval)
                ports << (value > range.start ? " , " : "") << "[ rdfs:label \"" << parameter->getText (range.convertTo0to1 (value), 64)
                      << "\" ; rdf:value " << number (value) << " ]";

            ports << " ;\n";
        }
    }

    return ports;
}

/** The line that holds a property, such as "\tlv2:minorVersion 2 ;\n", or nothing. */
juce::String lineWith (const juce::String& text, const juce::String& property)
{
    const auto start = text.indexOf ("\t" + property + " ");

    if (start < 0)
        return {};

    const auto end = text.indexOf (start, "\n");
    return end < 0 ? juce::String() : text.substring (start, end + 1);
}

juce::Result rewriteFile (const juce::File& file, const std::function<juce::Result (juce::String&)>& rewrite)
{
    auto text = file.loadFileAsString();

    if (text.isEmpty())
        return juce::Result::fail ("cannot read " + file.getFullPathName());

    if (const auto result = rewrite (text); result.failed())
        return juce::Result::fail (result.getErrorMessage() + " in " + file.getFullPathName());

    if (! file.replaceWithText (text, false, false, "\n"))
        return juce::Result::fail ("cannot write " + file.getFullPathName());

    return juce::Result::ok();
}

const juce::String pluginUriReference = "<" JucePlugin_LV2URI ">";
const juce::String programPropertyUri = JucePlugin_LV2URI ":Program";

/** The plug-in's entry in dsp.ttl: a project with a maintainer who has a real address. */
juce::Result rewriteDspIdentity (juce::String& text)
{
    if (! replaceOnce (text, pluginUriReference + "\n", pluginUriReference + "\n\ta doap:Project ;\n"))
        return juce::Result::fail ("no plug-in entry");

    // JUCE names the address as it was given, which reads as a file next to dsp.ttl.
    const juce::String email (JucePlugin_ManufacturerEmail);

    if (email.isEmpty() || ! replaceOnce (text, "foaf:mbox <" + email + ">", "foaf:mbox <mailto:" + email + ">"))
        return juce::Result::fail ("no maintainer's address");

    if (! replaceOnce (text, "\tdoap:release [", "\tdoap:license <https://spdx.org/licenses/GPL-3.0-or-later> ;\n\tdoap:release ["))
        return juce::Result::fail ("no release");

    return juce::Result::ok();
}

/** manifest.ttl: the version beside the binary, and the preset's program property defined. */
juce::Result rewriteManifest (juce::String& text, const juce::String& versionLines)
{
    if (versionLines.isEmpty())
        return juce::Result::fail ("no version");

    if (! replaceOnce (text, "\trdfs:seeAlso <dsp.ttl> .\n", versionLines + "\trdfs:seeAlso <dsp.ttl> .\n"))
        return juce::Result::fail ("no plug-in entry");

    if (! text.contains ("<" + programPropertyUri + ">"))
        return juce::Result::ok(); // no presets, so no program property

    if (! replaceOnce (text, "@prefix xsd:", "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix xsd:"))
        return juce::Result::fail ("no prefixes");

    text = text.trimEnd() + "\n\n<" + programPropertyUri + ">\n";
    text << "\ta rdf:Property ;\n"
         << "\trdfs:label \"program\" ;\n"
         << "\trdfs:comment \"The index of the plug-in's program that a preset selects.\" ;\n"
         << "\trdfs:range xsd:int .\n";

    return juce::Result::ok();
}

/** ui.ttl: the no-resize marker is a feature the UI offers, the options interface extension data. */
juce::Result rewriteUi (juce::String& text)
{
    const auto extensionData = text.indexOf ("\tlv2:extensionData\n");
    const auto optionalFeature = text.indexOf ("\tlv2:optionalFeature\n");

    if (extensionData < 0 || optionalFeature < extensionData)
        return juce::Result::fail ("no extension data followed by optional features");

    auto extensions = text.substring (extensionData, optionalFeature);
    auto features = text.substring (optionalFeature);
    extensions = extensions.replace ("\t\tui:noUserResize ,\n", {});
    features = features.replace ("\t\topts:interface ,\n", {});
    text = text.substring (0, extensionData) + extensions + features;
    return juce::Result::ok();
}

juce::Result rewriteDescription (const juce::File& descriptionFile)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    LiftoraAudioProcessor processor;

    if (processor.getTotalNumInputChannels() != static_cast<int> (numAudioInputs)
        || processor.getTotalNumOutputChannels() != static_cast<int> (numAudioOutputs)
        || processor.getParameters().size() != static_cast<int> (numParameters))
        return juce::Result::fail ("the processor's ports differ from the ones this binding numbers");

    auto text = descriptionFile.loadFileAsString();

    for (const auto& presentation : parameterTable)
        if (! removeSpan (text, "plug:" + juce::String (presentation.id) + "\n\ta lv2:Parameter ;", " .\n\n"))
            return juce::Result::fail ("no property " + juce::String (presentation.id) + " in " + descriptionFile.getFullPathName());

    if (! removeSpan (text, "\tpatch:writable", " ;\n") || ! removeSpan (text, "\tpatch:readable", " ;\n"))
        return juce::Result::fail ("no property lists in " + descriptionFile.getFullPathName());

    // The processor never reads the play head. A host told that the event input takes the
    // transport's position works it out and sends it (Ardour almost every cycle), and JUCE's client
    // parses it: audio-thread work for nothing, which made the LV2 dearer than the VST3.
    if (! replaceOnce (text, "\t\t\tpatch:Message ,\n\t\t\ttime:Position ;\n", "\t\t\tpatch:Message ;\n"))
        return juce::Result::fail ("no position among the event input's messages in " + descriptionFile.getFullPathName());

    if (! replaceOnce (text, "\t] ;\n\topts:supportedOption", describeParameterPorts (processor) + "\t] ;\n\topts:supportedOption"))
        return juce::Result::fail ("no end of the port list in " + descriptionFile.getFullPathName());

    if (! descriptionFile.replaceWithText (text, false, false, "\n"))
        return juce::Result::fail ("cannot write " + descriptionFile.getFullPathName());

    return juce::Result::ok();
}

/** Called by JUCE's build step that writes the bundle's description files. */
struct RecallFeature
{
    int (*doRecall) (const char*);
};

const RecallFeature recallFeature { [] (const char* libraryPath) -> int
    {
    const auto* juceRecall = static_cast<const RecallFeature*> (juce_lv2_descriptor (0)->extension_data (turtleRecallUri));

    if (juceRecall == nullptr || juceRecall->doRecall (libraryPath) != 0)
        return 1;

    const auto library = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (libraryPath));
    const auto dsp = library.getSiblingFile ("dsp.ttl");
    auto result = rewriteDescription (dsp);

    if (result.wasOk())
        result = rewriteFile (dsp, rewriteDspIdentity);

    if (result.wasOk())
    {
        const auto dspText = dsp.loadFileAsString();
        const auto versionLines = lineWith (dspText, "lv2:minorVersion") + lineWith (dspText, "lv2:microVersion");

        result = rewriteFile (library.getSiblingFile ("manifest.ttl"), [&] (juce::String& text)
            { return rewriteManifest (text, versionLines); });
    }

    if (result.wasOk() && library.getSiblingFile ("ui.ttl").existsAsFile())
        result = rewriteFile (library.getSiblingFile ("ui.ttl"), rewriteUi);

    if (result.failed())
    {
        std::fprintf (stderr, "liftora: %s\n", result.getErrorMessage().toRawUTF8());
        return 1;
    }

    return 0;
} };

// The instances alive, which share JUCE's message thread.
std::atomic<int> liveInstances { 0 };

//==============================================================================
const LV2_Descriptor descriptor {
    JucePlugin_LV2URI,
    [] (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features) -> LV2_Handle
    {
    const auto* mapFeature = findFeature (features, LV2_URID__map);

    if (mapFeature == nullptr)
        return nullptr;

    auto instance = std::make_unique<Instance>();
    instance->juce = juce_lv2_descriptor (0);
    instance->juceHandle = instance->juce->instantiate (instance->juce, sampleRate, bundlePath, features);

    if (instance->juceHandle == nullptr)
        return nullptr;

    ++liveInstances;
    instance->map = *static_cast<const LV2_URID_Map*> (mapFeature->data);
    instance->atomSequence = instance->urid (LV2_ATOM__Sequence);
    instance->atomObject = instance->urid (LV2_ATOM__Object);
    instance->atomFloat = instance->urid (LV2_ATOM__Float);
    instance->atomUrid = instance->urid (LV2_ATOM__URID);
    instance->patchSet = instance->urid (LV2_PATCH__Set);
    instance->patchProperty = instance->urid (LV2_PATCH__property);
    instance->patchValue = instance->urid (LV2_PATCH__value);
    lv2_atom_forge_init (&instance->forge, &instance->map);

    for (size_t i = 0; i < numParameters; ++i)
        instance->parameterUrids[i] = instance->urid (propertyUri (parameterTable[i].id).toRawUTF8());

    instance->juce->connect_port (instance->juceHandle, eventInputPort, instance->eventsForJuce.data());
    instance->juce->connect_port (instance->juceHandle, eventOutputPort, instance->notificationsFromJuce.data());

    return instance.release();
    },
    [] (LV2_Handle handle, uint32_t port, void* data)
    { static_cast<Instance*> (handle)->connect (port, data); },
    [] (LV2_Handle handle)
    {
    auto* instance = static_cast<Instance*> (handle);

    if (instance->juce->activate != nullptr)
        instance->juce->activate (instance->juceHandle);
},
    [] (LV2_Handle handle, uint32_t numFrames)
{ static_cast<Instance*> (handle)->run (numFrames); },
    [] (LV2_Handle handle)
{
    auto* instance = static_cast<Instance*> (handle);

    if (instance->juce->deactivate != nullptr)
        instance->juce->deactivate (instance->juceHandle);
    },
    [] (LV2_Handle handle)
{
    std::unique_ptr<Instance> instance (static_cast<Instance*> (handle));

    // JUCE's client deletes the processor before it lets go of its message thread, where the
    // parameter tree's timer may be running on the processor being deleted. The thread is paused
    // for the deletion and resumed for the instances still alive (the last one's release ends it,
    // and with it JUCE, which must not meet a running thread either).
    const auto wasRunning = JuceMessageThread::pause();
    instance->juce->cleanup (instance->juceHandle);

    if (--liveInstances > 0 && wasRunning)
        JuceMessageThread::resume();
    },
    [] (const char* uri) -> const void*
{
    static const LV2_State_Interface stateInterface {
        [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
        {
        return juceStateInterface()->save (static_cast<Instance*> (handle)->juceHandle, store, state, flags, features);
        },
        [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
        {
        auto* instance = static_cast<Instance*> (handle);
        const auto status = juceStateInterface()->restore (instance->juceHandle, retrieve, state, flags, features);

        // The restored values stand until the host sets a port again. A state saved
        // before the ports existed brings no port values, and the ports' defaults must not
        // undo it.
        instance->sync.adoptHostValues (instance->controls.data());
        return status;
    } };

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &stateInterface;

    if (std::strcmp (uri, turtleRecallUri) == 0)
        return &recallFeature;

    return juce_lv2_descriptor (0)->extension_data (uri);
    }
};

//==============================================================================
// The UI: JUCE's, which shows the editor on the processor directly, plus the writes that bring
// the host's ports to the values the plug-in set itself.

struct UiInstance
{
    const LV2UI_Descriptor* juce = nullptr;
    LV2UI_Handle juceHandle = nullptr;
    Instance* plugin = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;

    void writePluginValues()
    {
        plugin->sync.forEachValueForHost ([this] (size_t index, float value)
            { write (controller, firstParameterPort + static_cast<uint32_t> (index), sizeof (float), 0, &value); });
    }

    template <typename Interface>
    const Interface* juceExtension (const char* uri) const
    {
        return juce->extension_data != nullptr ? static_cast<const Interface*> (juce->extension_data (uri)) : nullptr;
    }
};

const LV2UI_Descriptor uiDescriptor {
    nullptr, // set from JUCE's descriptor below
    [] (const LV2UI_Descriptor*,
        const char* pluginUri,
        const char* bundlePath,
        LV2UI_Write_Function write,
        LV2UI_Controller controller,
        LV2UI_Widget* widget,
        const LV2_Feature* const* features) -> LV2UI_Handle
    {
    const auto* instanceAccess = findFeature (features, LV2_INSTANCE_ACCESS_URI);

    if (instanceAccess == nullptr || instanceAccess->data == nullptr || write == nullptr)
        return nullptr;

    auto ui = std::make_unique<UiInstance>();
    ui->juce = juce_lv2ui_descriptor (0);
    ui->plugin = static_cast<Instance*> (instanceAccess->data);
    ui->write = write;
    ui->controller = controller;

    // JUCE's UI reaches its own plug-in instance, not this layer's.
    const LV2_Feature juceInstanceAccess { LV2_INSTANCE_ACCESS_URI, ui->plugin->juceHandle };
    std::vector<const LV2_Feature*> juceFeatures;

    for (auto feature = features; *feature != nullptr; ++feature)
        juceFeatures.push_back (*feature == instanceAccess ? &juceInstanceAccess : *feature);

    juceFeatures.push_back (nullptr);

    ui->juceHandle = ui->juce->instantiate (ui->juce, pluginUri, bundlePath, write, controller, widget, juceFeatures.data());

    if (ui->juceHandle == nullptr)
        return nullptr;

    return ui.release();
    },
    [] (LV2UI_Handle handle)
    {
    std::unique_ptr<UiInstance> ui (static_cast<UiInstance*> (handle));
    ui->juce->cleanup (ui->juceHandle);
},
    [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    auto* ui = static_cast<UiInstance*> (handle);

    if (ui->juce->port_event != nullptr)
        ui->juce->port_event (ui->juceHandle, port, size, format, buffer);
    },
    [] (const char* uri) -> const void*
{
    // JUCE's interfaces take JUCE's UI handle: each is passed on with it.
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle handle) -> int
        {
        auto* ui = static_cast<UiInstance*> (handle);
        ui->writePluginValues();

        const auto* juceIdle = ui->juceExtension<LV2UI_Idle_Interface> (LV2_UI__idleInterface);
        return juceIdle != nullptr ? juceIdle->idle (ui->juceHandle) : 0;
    } };

    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height) -> int
        {
        auto* ui = static_cast<UiInstance*> (handle);
        const auto* juceResize = ui->juceExtension<LV2UI_Resize> (LV2_UI__resize);
        return juceResize != nullptr ? juceResize->ui_resize (ui->juceHandle, width, height) : 1;
                                      } };

    static const LV2_Options_Interface options {
        [] (LV2_Handle handle, LV2_Options_Option* optionsIn) -> uint32_t
        {
        auto* ui = static_cast<UiInstance*> (handle);
        const auto* juceOptions = ui->juceExtension<LV2_Options_Interface> (LV2_OPTIONS__interface);
        return juceOptions != nullptr ? juceOptions->get (ui->juceHandle, optionsIn) : static_cast<uint32_t> (LV2_OPTIONS_ERR_UNKNOWN);
        },
        [] (LV2_Handle handle, const LV2_Options_Option* optionsIn) -> uint32_t
        {
        auto* ui = static_cast<UiInstance*> (handle);
        const auto* juceOptions = ui->juceExtension<LV2_Options_Interface> (LV2_OPTIONS__interface);
        return juceOptions != nullptr ? juceOptions->set (ui->juceHandle, optionsIn) : static_cast<uint32_t> (LV2_OPTIONS_ERR_UNKNOWN);
    } };

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;

    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;

    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &options;

    // Anything else JUCE offers (the no-resize marker) carries no handle.
    const auto* juce = juce_lv2ui_descriptor (0);
    return juce->extension_data != nullptr ? juce->extension_data (uri) : nullptr;
    }
};
} // namespace

extern "C"
{
    LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
    {
        return index == 0 ? &descriptor : nullptr;
    }

    LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
    {
        if (index != 0)
            return nullptr;

        // The UI's URI is JUCE's, named in the description JUCE writes.
        static const LV2UI_Descriptor withUri = []
        {
            auto copy = uiDescriptor;
            copy.URI = juce_lv2ui_descriptor (0)->URI;
            return copy;
        }();

        return &withUri;
    }
}
