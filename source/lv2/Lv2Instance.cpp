// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2Instance.h"
#include "Lv2MessageThread.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace
{
// The instances alive, which share JUCE's message thread.
std::atomic<int> liveInstances { 0 };

/** The URI under which JUCE's client knows a parameter's property. */
juce::String propertyUri (const char* id)
{
    // The string must equal the URI JUCE's client maps, character for character, or the two would
    // get different URIDs and no message would match.
    return juce::String (JucePlugin_LV2URI) + ":" + juce::URL::addEscapeChars (id, true);
}

/** Calls fn (event) for each event of a sequence, until fn returns false. */
template <typename Fn>
void forEachEvent (const LV2_Atom_Sequence* sequence, Fn&& fn)
{
    // The end test comes before each event is read, so an empty sequence calls fn not once. The
    // step to the next event includes the padding that keeps events on eight-byte boundaries.
    for (auto* event = lv2_atom_sequence_begin (&sequence->body);
         ! lv2_atom_sequence_is_end (&sequence->body, sequence->atom.size, event);
         event = lv2_atom_sequence_next (event))
        if (! fn (*event))
            return;
}
} // namespace

std::unique_ptr<Lv2Instance> Lv2Instance::create (double sampleRate, const char* bundlePath, const LV2_Feature* const* features)
{
    const auto* mapFeature = findLv2Feature (features, LV2_URID__map);

    // Checked before JUCE's instance exists, since the constructor maps URIs through this feature
    // and returning here leaves nothing to clean up.
    if (mapFeature == nullptr)
        return nullptr;

    const auto* juce = juce_lv2_descriptor (0);
    const auto juceInstance = juce->instantiate (juce, sampleRate, bundlePath, features);

    if (juceInstance == nullptr)
        return nullptr;

    // The constructor is private, which rules out std::make_unique. From here the new object owns
    // juceInstance and its destructor cleans it up.
    return std::unique_ptr<Lv2Instance> (new Lv2Instance (*static_cast<const LV2_URID_Map*> (mapFeature->data), juceInstance));
}

// Members are initialised in the order the class declares them: map has to come before the URIDs,
// as urid() calls through it.
Lv2Instance::Lv2Instance (const LV2_URID_Map& hostMap, LV2_Handle juceHandleIn)
    : juce (*juce_lv2_descriptor (0)),
      juceInstance (juceHandleIn),
      map (hostMap),
      atomSequence (urid (LV2_ATOM__Sequence)),
      atomObject (urid (LV2_ATOM__Object)),
      atomFloat (urid (LV2_ATOM__Float)),
      atomUrid (urid (LV2_ATOM__URID)),
      patchSet (urid (LV2_PATCH__Set)),
      patchProperty (urid (LV2_PATCH__property)),
      patchValue (urid (LV2_PATCH__value))
{
    // Counted only once JUCE's instance exists, so a failed create leaves the count alone.
    ++liveInstances;
    lv2_atom_forge_init (&forge, &map);

    // Mapping every property here leaves only integer comparisons for run().
    for (size_t i = 0; i < numParameters; ++i)
        parameterUrids[i] = urid (propertyUri (parameterTable[i].id).toRawUTF8());

    // JUCE's client talks to this layer's buffers; the host's event ports are this layer's.
    juce.connect_port (juceInstance, Lv2Ports::eventInput, eventsForJuce.data());
    juce.connect_port (juceInstance, Lv2Ports::eventOutput, notificationsFromJuce.data());
}

Lv2Instance::~Lv2Instance()
{
    // The count drops before the cleanup, and the result tells whether others remain: of two
    // instances, the first to go sees 1 and passes true, the second sees 0 and passes false. The
    // event buffers are members, so they outlive JUCE's cleanup.
    JuceMessageThread::deleteInstance (--liveInstances > 0, [this]
        { juce.cleanup (juceInstance); });
}

void Lv2Instance::connect (uint32_t port, void* data)
{
    // Only the pointer is kept; the value behind it is read later. Port 9 becomes controls[0],
    // ports 4 and 5 are the event ports kept here, and the rest (audio 0 to 3, latency,
    // free-wheeling, enabled) go straight to JUCE.
    if (Lv2Ports::isParameter (port))
        controls[Lv2Ports::parameterIndex (port)] = static_cast<const float*> (data);
    else if (port == Lv2Ports::eventInput)
        hostEvents = static_cast<const LV2_Atom_Sequence*> (data);
    else if (port == Lv2Ports::eventOutput)
        hostNotifications = static_cast<LV2_Atom_Sequence*> (data);
    else
        juce.connect_port (juceInstance, port, data);
}

void Lv2Instance::activate()
{
    // LV2 lets a plug-in leave this callback null.
    if (juce.activate != nullptr)
        juce.activate (juceInstance);
}

void Lv2Instance::deactivate()
{
    if (juce.deactivate != nullptr)
        juce.deactivate (juceInstance);
}

void Lv2Instance::run (uint32_t numFrames)
{
    writeEventsForJuce();

    auto* notifications = reinterpret_cast<LV2_Atom_Sequence*> (notificationsFromJuce.data());
    // An output port's atom tells the writer its room: 65536 bytes less the 8-byte header is
    // 65528. The zero type shows afterwards whether JUCE wrote a sequence, so last block's events
    // are not read again. Both are set anew each block because JUCE's output overwrites them.
    notifications->atom.type = 0;
    notifications->atom.size = static_cast<uint32_t> (eventBufferBytes - sizeof (LV2_Atom));

    juce.run (juceInstance, numFrames);

    passOnNotifications();
}

LV2_State_Status Lv2Instance::save (LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
{
    const auto* juceState = static_cast<const LV2_State_Interface*> (juce.extension_data (LV2_STATE__interface));
    return juceState->save (juceInstance, store, state, flags, features);
}

LV2_State_Status Lv2Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
{
    const auto* juceState = static_cast<const LV2_State_Interface*> (juce.extension_data (LV2_STATE__interface));
    const auto status = juceState->restore (juceInstance, retrieve, state, flags, features);

    // The restored values stand until the host sets a port again. A state saved before the ports
    // existed brings no port values, and the ports' defaults must not undo it.
    sync.adoptHostValues (controls.data());
    return status;
}

std::optional<size_t> Lv2Instance::parameterIndex (LV2_URID property) const
{
    for (size_t i = 0; i < numParameters; ++i)
        if (parameterUrids[i] == property)
            return i;

    return {};
}

/** The host's events, behind a property message for every port the host has changed. */
void Lv2Instance::writeEventsForJuce()
{
    // Rewinds the forge to the start of the buffer, replacing the last block's events.
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsForJuce.data()), eventBufferBytes);

    LV2_Atom_Forge_Frame sequence {};
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    // Messages for changed ports are stamped frame 0 and written first, because a sequence's
    // events must be in time order and the host's own events follow.
    sync.takeHostValues (controls.data(), [&] (size_t index, float value)
        {
        LV2_Atom_Forge_Frame object {};
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, parameterUrids[index]);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, value);
        // Until it is popped, an open frame grows with every write, so the next event would be
        // counted into this object.
        lv2_atom_forge_pop (&forge, &object); });

    // The pointer is null until the host connects the port. An event's body is copied with its
    // header: a float atom takes 8 + 4 = 12 bytes, which the forge pads to 16.
    if (hostEvents != nullptr && hostEvents->atom.type == atomSequence)
    {
        // Out of room, the rest of this block's events are dropped.
        forEachEvent (hostEvents, [&] (const LV2_Atom_Event& event)
            { return lv2_atom_forge_frame_time (&forge, event.time.frames) != 0
                     && lv2_atom_forge_write (&forge, &event.body, sizeof (LV2_Atom) + event.body.size) != 0; });
    }

    lv2_atom_forge_pop (&forge, &sequence);
}

/** JUCE's notifications go on to the host, except its parameter messages, which are the plug-in's
    own changes and go to the UI instead. */
void Lv2Instance::passOnNotifications()
{
    // Without a connected output the events are still walked, so that the plug-in's own parameter
    // changes reach sync.
    const auto canWrite = hostNotifications != nullptr;

    LV2_Atom_Forge_Frame sequence {};

    if (canWrite)
    {
        // The capacity has to be read before the sequence head is written, as the head overwrites
        // the same size field. A host that sets 8192 gives 8200 bytes with the header.
        const auto capacity = sizeof (LV2_Atom) + hostNotifications->atom.size;
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (hostNotifications), capacity);
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    }

    const auto* notifications = reinterpret_cast<const LV2_Atom_Sequence*> (notificationsFromJuce.data());

    if (notifications->atom.type == atomSequence)
    {
        forEachEvent (notifications, [&] (const LV2_Atom_Event& event)
            {
            // The message is tested first, so a parameter change is recorded even when nothing can
            // be written. True means carry on with the next event.
            if (takeParameterMessage (event.body) || ! canWrite)
                return true;

            return lv2_atom_forge_frame_time (&forge, event.time.frames) != 0
                   && lv2_atom_forge_write (&forge, &event.body, sizeof (LV2_Atom) + event.body.size) != 0; });
    }

    if (canWrite)
        lv2_atom_forge_pop (&forge, &sequence);
}

bool Lv2Instance::takeParameterMessage (const LV2_Atom& body)
{
    if (body.type != atomObject)
        return false;

    const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&body);

    if (object->body.otype != patchSet)
        return false;

    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    // The zero ends the list of keys. A key the object lacks leaves its pointer null, hence the
    // tests that follow.
    lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

    if (property == nullptr || property->type != atomUrid || value == nullptr || value->type != atomFloat)
        return false;

    const auto index = parameterIndex (reinterpret_cast<const LV2_Atom_URID*> (property)->body);

    // A property that belongs to no parameter is not consumed, and goes on to the host like other
    // events.
    if (! index.has_value())
        return false;

    sync.pluginChanged (*index, reinterpret_cast<const LV2_Atom_Float*> (value)->body);
    return true;
}
