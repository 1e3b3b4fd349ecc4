// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ControlPortSync.h"
#include "Lv2Headers.h"
#include "Lv2Ports.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

/** One plug-in instance: JUCE's client, with the parameters as control ports in front of it.

    JUCE's client knows parameters only as patch properties in its event streams. A value the host
    puts on a port reaches it as the property message it understands; a value the plug-in sets
    itself leaves it as a property message, which is taken out of the host's stream and kept for
    the UI, which asks the host to set the port (the only way a plug-in can change a control port).
    Everything else, saved states included, is JUCE's client's own. */
class Lv2Instance
{
public:
    /** Nullptr when the host lacks a feature this layer or JUCE's client needs. */
    static std::unique_ptr<Lv2Instance> create (double sampleRate, const char* bundlePath, const LV2_Feature* const* features);

    ~Lv2Instance();

    void connect (uint32_t port, void* data);
    void activate();
    void run (uint32_t numFrames);
    void deactivate();

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features);

    /** JUCE's own instance, which JUCE's UI reaches. */
    LV2_Handle juceHandle() const { return juceInstance; }

    ControlPortSync<numParameters>& controlPorts() { return sync; }

    Lv2Instance (const Lv2Instance&) = delete;
    Lv2Instance& operator= (const Lv2Instance&) = delete;

private:
    Lv2Instance (const LV2_URID_Map& map, LV2_Handle juceInstance);

    LV2_URID urid (const char* uri) const { return map.map (map.handle, uri); }
    std::optional<size_t> parameterIndex (LV2_URID property) const;

    void writeEventsForJuce();
    void passOnNotifications();
    bool takeParameterMessage (const LV2_Atom& body);

    // Private event buffers between the host's and JUCE's: room for far more than a block's
    // events. Eight-byte words, as atoms must be aligned.
    static constexpr size_t eventBufferBytes = size_t { 64 } * 1024;
    using EventBuffer = std::vector<uint64_t>;

    const LV2_Descriptor& juce;
    LV2_Handle juceInstance;
    LV2_URID_Map map;

    // Set up once: initialising a forge maps its URIs through the host, which may lock.
    LV2_Atom_Forge forge {};

    LV2_URID atomSequence, atomObject, atomFloat, atomUrid;
    LV2_URID patchSet, patchProperty, patchValue;
    std::array<LV2_URID, numParameters> parameterUrids {};

    std::array<const float*, numParameters> controls {};
    const LV2_Atom_Sequence* hostEvents = nullptr;
    LV2_Atom_Sequence* hostNotifications = nullptr;

    EventBuffer eventsForJuce = EventBuffer (eventBufferBytes / sizeof (uint64_t));
    EventBuffer notificationsFromJuce = EventBuffer (eventBufferBytes / sizeof (uint64_t));

    ControlPortSync<numParameters> sync;
};
