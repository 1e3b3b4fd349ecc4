// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "../lv2/Lv2CHeaders.h"

LIFTORA_BEGIN_LV2_C

/** Tells the host the values of a plug-in's patch properties.

    JUCE's LV2 client sends a property's value only when the plug-in itself changes it, and
    ignores `patch:Get`, so a host knows nothing of the values until it sets them: hosts show
    them as 0. This answers a `patch:Get` on the event input (for every property when it names
    none, else the one it names) with `patch:Set` messages on the notify output, and sends every
    property at the first block and after a restored state or preset, which hosts take as the
    plug-in's values (Ardour keeps its properties' values from those messages; jalv shows them).

    The values are read where the processor keeps them. `requestsIn` and `appendTo` run on the
    audio thread: no allocation, no locks. */
template <std::size_t numProperties>
class Lv2PropertyValues
{
public:
    struct Property
    {
        LV2_URID urid;
        const std::atomic<float>* value; // plain, as the property carries it
    };

    Lv2PropertyValues (const LV2_URID_Map& map, const std::array<Property, numProperties>& propertiesIn)
        : properties (propertiesIn),
          atomObject (map.map (map.handle, LV2_ATOM__Object)),
          atomBlank (map.map (map.handle, LV2_ATOM__Blank)),
          atomUrid (map.map (map.handle, LV2_ATOM__URID)),
          patchGet (map.map (map.handle, LV2_PATCH__Get)),
          patchSet (map.map (map.handle, LV2_PATCH__Set)),
          patchProperty (map.map (map.handle, LV2_PATCH__property)),
          patchValue (map.map (map.handle, LV2_PATCH__value))
    {
        // Initialising a forge maps its URIs through the host, which may lock: done here.
        lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map)); // C's signature; it only reads it
    }

    /** Every value goes out with the next block (a state or preset was restored). */
    void announceAll() noexcept { everyValuePending.store (true, std::memory_order_relaxed); }

    /** Notes the `patch:Get` requests among the host's events for this block. */
    void requestsIn (const LV2_Atom_Sequence* events) noexcept
    {
        if (events == nullptr)
            return;

        LV2_ATOM_SEQUENCE_FOREACH (events, event)
        {
            if (event->body.type != atomObject && event->body.type != atomBlank)
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (object->body.otype != patchGet)
                continue;

            const LV2_Atom* property = nullptr;
            lv2_atom_object_get (object, patchProperty, &property, 0);

            if (property == nullptr)
                everyValuePending.store (true, std::memory_order_relaxed);
            else if (property->type == atomUrid)
                for (std::size_t i = 0; i < numProperties; ++i)
                    if (properties[i].urid == reinterpret_cast<const LV2_Atom_URID*> (property)->body)
                        asked[i] = true;
        }
    }

    /** Adds the values due to the sequence the plug-in wrote to its notify output, which holds
        `capacity` bytes of body (the size the host gave before the block). */
    void appendTo (LV2_Atom_Sequence* out, std::uint32_t capacity) noexcept
    {
        const auto all = everyValuePending.exchange (false, std::memory_order_relaxed);
        if (all)
            asked.fill (true);

        if (out == nullptr || out->atom.size < sizeof (LV2_Atom_Sequence_Body))
            return;

        // Events must not go back in time: ours follow the plug-in's last.
        std::int64_t frames = 0;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        frames = event->time.frames;

        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (out), sizeof (LV2_Atom) + capacity);
        forge.offset = lv2_atom_total_size (&out->atom);
        const auto start = forge.offset;
        // What does not fit waits for the next block.
        for (std::size_t i = 0; i < numProperties && forge.size - forge.offset >= setMessageBytes; ++i)
        {
            if (asked[i])
                writeSet (frames, properties[i]);
            asked[i] = false;
        }
        // The forge does not know the sequence it writes into (its references differ between
        // LV2's versions): the sequence grows by what was written.
        out->atom.size += static_cast<std::uint32_t> (forge.offset - start);
    }

private:
    void writeSet (std::int64_t frames, const Property& property) noexcept
    {
        LV2_Atom_Forge_Frame object {};
        lv2_atom_forge_frame_time (&forge, frames);
        lv2_atom_forge_object (&forge, &object, 0, patchSet);
        lv2_atom_forge_key (&forge, patchProperty);
        lv2_atom_forge_urid (&forge, property.urid);
        lv2_atom_forge_key (&forge, patchValue);
        lv2_atom_forge_float (&forge, property.value->load (std::memory_order_relaxed));
        lv2_atom_forge_pop (&forge, &object);
    }

    // One patch:Set event: its time and atom header, the object's type, two keys with an URID
    // and a float, each padded to 8 bytes.
    static constexpr std::uint32_t setMessageBytes = 8 + 8 + 8 + 2 * (8 + 8 + 8);

    std::array<Property, numProperties> properties;
    std::array<bool, numProperties> asked {};
    std::atomic<bool> everyValuePending { true }; // the first block announces them all
    LV2_Atom_Forge forge {};
    LV2_URID atomObject, atomBlank, atomUrid, patchGet, patchSet, patchProperty, patchValue;
};

LIFTORA_END_LV2_C
