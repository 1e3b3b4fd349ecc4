// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's built LV2 bundle as a host without JUCE drives it, through the plain LV2 C
// interface: one instance with every port connected, run block by block, and the messages a host
// sends and reads on its event ports.
#pragma once

#include "sync/SyncParameters.h"

#include "../support/Lv2UridMap.h"

#include <gtest/gtest.h>

#include "lv2/Lv2CHeaders.h"

// A Plugin takes its LV2 entry points from descriptor(), creates an instance with the caller's
// URID map and ties the ports to its own buffers. A block then goes through send(), which writes
// the event input and resets the event output, process(), which runs the plug-in, and told(),
// which reads the answer; run() chains the three. writeGet() and writeSet() make messages inside
// the callback that send() calls. Messages, answers and saved state are all keyed by numbers from
// that one map, so they only make sense together with it.
LIFTORA_BEGIN_LV2_C
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
LIFTORA_END_LV2_C

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The sequence iteration macro's own parentheses.
LIFTORA_BEGIN_LV2_C

namespace Lv2Bundle
{

// Serves as the length of each audio buffer, the maximum announced to the plug-in and the frames
// run per block, so that a run cannot go past the buffers.
constexpr uint32_t blockSize = 256;

// The result has to match the plug-in's own property URI character for character, since the map
// gives different text a different number.
inline std::string propertyUri (const char* id)
{
    return std::string (LIFTORA_SYNC_LV2_URI) + ":" + id;
}

/** The parameters in host order: their property URIs and defaults. */
struct Parameter
{
    std::string uri;
    float defaultValue;
};

inline std::vector<Parameter> parameters()
{
    std::vector<Parameter> result;
    // The shared rows come first, then Sync's own table; swapping the loops would change the order
    // callers get.
    for (const auto* row : syncSharedRows)
        result.push_back ({ propertyUri (row->id), row->defaultValue });
    for (const auto& row : syncParameterTable)
        result.push_back ({ propertyUri (row.id), row.defaultValue });
    return result;
}

inline const LV2_Descriptor& descriptor()
{
    // Loaded on the first call and kept in the static, so later calls reuse the same library.
    // RTLD_NOW makes unresolved symbols show here instead of in the middle of a run.
    static auto* library = dlopen (LIFTORA_SYNC_LV2_BUNDLE "/libLiftoraSync.so", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE (library, nullptr) << dlerror();
    const auto getDescriptor = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    return *getDescriptor (0);
}

/** One instance with every port connected, run block by block. The library stays loaded: JUCE
    keeps threads and singletons until the process ends. */
class Plugin
{
public:
    // The map is held by reference and its feature is handed to the plug-in, so it must outlive
    // this object. If instantiation fails, no port is connected and the handle stays null; callers
    // check valid() before using anything else.
    explicit Plugin (Lv2UridMap& mapIn)
        : map (mapIn)
    {
        // Only the first entry is filled: the second stays zeroed and ends the list. The value is
        // passed by address, which is why maxBlock is a member.
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        const LV2_Feature* features[] { &mapFeature, &bounded, &optionsFeature, nullptr };
        // LV2 wants the bundle path to end in a separator, hence the added slash.
        handle = descriptor().instantiate (&descriptor(), 48000.0, LIFTORA_SYNC_LV2_BUNDLE "/", features);
        if (handle == nullptr)
            return;

        // Ports are connected once, by address: 0 to 3 are audio, 4 the event input, 5 the event
        // output and 6 to 8 single floats. Resizing one of these vectors later would leave the
        // plug-in with a stale pointer.
        for (uint32_t port = 0; port < 4; ++port)
            descriptor().connect_port (handle, port, audio[port].data());
        descriptor().connect_port (handle, 4, input.data());
        descriptor().connect_port (handle, 5, output.data());
        descriptor().connect_port (handle, 6, &latency);
        descriptor().connect_port (handle, 7, &freeWheeling);
        descriptor().connect_port (handle, 8, &enabled);
        descriptor().activate (handle);
    }

    ~Plugin()
    {
        if (handle != nullptr)
        {
            descriptor().deactivate (handle);
            descriptor().cleanup (handle);
        }
    }

    // A copy would share the handle, whose ports point into the first object, and both destructors
    // would clean it up.
    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    bool valid() const { return handle != nullptr; }

    /** Puts these messages on the event input (written by `write` with the forge inside the
        sequence) and makes room on the notify output, for the next `process`. */
    template <typename Write>
    void send (Write&& write)
    {
        // Setting the buffer starts the forge at the beginning again, so the new messages replace
        // those of the block before.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        write (forge);
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        // An LV2 host states the room on an output sequence as a Chunk, without counting the atom
        // header: 4096 * 8 - 8 = 32760 bytes. The plug-in overwrites this header with its result,
        // so send() has to come before each process(); otherwise the old result's size would pass
        // for the room, and the old messages would be read again.
        out->atom.type = map (LV2_ATOM__Chunk);
        out->atom.size = static_cast<uint32_t> (output.size() * sizeof (uint64_t) - sizeof (LV2_Atom));
    }

    /** One block, as the host's audio thread runs it. */
    void process() { descriptor().run (handle, blockSize); }

    /** The patch:Set values the last block put on the notify output, by property. */
    std::map<std::string, float> told()
    {
        std::map<std::string, float> values;
        const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (output.data());
        // Still the Chunk from send() if the plug-in wrote no sequence, which gives an empty
        // result.
        if (out->atom.type != map (LV2_ATOM__Sequence))
            return values;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            // The event's type is tested first, because only an object has an otype to read.
            if (event->body.type != map (LV2_ATOM__Object) || object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
            EXPECT_TRUE (property != nullptr && property->type == map (LV2_ATOM__URID) && value != nullptr && value->type == map (LV2_ATOM__Float));
            if (property == nullptr || value == nullptr)
                continue;
            // Turns the number back into its URI by searching the map; a number it did not give
            // out adds nothing. If a property is set twice in a block, the later value stays.
            const auto urid = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
            for (const auto& [uri, id] : map.ids)
                if (id == urid)
                    values[uri] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return values;
    }

    /** One block with these messages on the event input: what it told. */
    template <typename Write>
    std::map<std::string, float> run (Write&& write)
    {
        send (write);
        process();
        return told();
    }

    // Still sends an empty sequence, so that the last block's messages are not repeated and the
    // output has its room back.
    std::map<std::string, float> run()
    {
        return run ([] (LV2_Atom_Forge&) {});
    }

    using State = std::map<LV2_URID, std::string>; // the values stored, by key (all strings)

    State save() const
    {
        State saved;
        // The callback has no captures, so that it converts to the C function pointer LV2 takes;
        // the target map travels through the handle instead. It copies exactly size bytes, keeping
        // a terminating null if the plug-in counts one.
        const auto status = state().save (
            handle, [] (LV2_State_Handle to, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
            {
                (*static_cast<State*> (to))[key] = std::string (static_cast<const char*> (value), size);
                return LV2_STATE_SUCCESS; },
            &saved,
            LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
            nullptr);
        EXPECT_EQ (status, LV2_STATE_SUCCESS);
        return saved;
    }

    // The keys are URIDs, so the state has to come from an instance using the same map, or one
    // with the same numbering.
    void restore (const State& saved)
    {
        struct Retrieval
        {
            const State* saved;
            uint32_t stringType;
        } retrieval { &saved, map (LV2_ATOM__String) };
        const auto status = state().restore (
            handle, [] (LV2_State_Handle from, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                const auto& r = *static_cast<const Retrieval*> (from);
                const auto found = r.saved->find (key);
                // Null tells the plug-in that nothing was stored under this key. Otherwise it gets
                // a pointer into the saved string itself, which stays valid throughout the call,
                // with the String type that save() did not record.
                if (found == r.saved->end())
                    return nullptr;
                *size = found->second.size();
                *type = r.stringType;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return found->second.data(); },
            &retrieval,
            0,
            nullptr);
        EXPECT_EQ (status, LV2_STATE_SUCCESS);
    }

    LV2_Handle handle = nullptr;

private:
    const LV2_State_Interface& state() const
    {
        return *static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
    }

    Lv2UridMap& map;
    // Initialised from map, so it must stay declared after it: members are initialised in order of
    // declaration.
    LV2_Atom_Forge forge = [this]
    {
        LV2_Atom_Forge made;
        lv2_atom_forge_init (&made, &map.feature);
        return made;
    }();
    int32_t maxBlock = static_cast<int32_t> (blockSize);
    std::array<LV2_Options_Option, 2> options {};
    std::array<std::vector<float>, 4> audio { std::vector<float> (blockSize), std::vector<float> (blockSize), std::vector<float> (blockSize), std::vector<float> (blockSize) };
    // 64-bit elements give the 8-byte alignment that atoms need.
    std::vector<uint64_t> input = std::vector<uint64_t> (4096);
    std::vector<uint64_t> output = std::vector<uint64_t> (4096);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

// Call it with a sequence open in the forge, as inside send(). A null property leaves the key out,
// so that the request names no single property.
inline void writeGet (LV2_Atom_Forge& forge, Lv2UridMap& map, const std::string* property)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Get));
    if (property != nullptr)
    {
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, map (*property));
    }
    // Closes the object; without this, whatever is written next would be counted into its size.
    lv2_atom_forge_pop (&forge, &object);
}

// Writes the property as a URID and the value as a Float, the same form told() expects of the
// plug-in's own messages.
inline void writeSet (LV2_Atom_Forge& forge, Lv2UridMap& map, const std::string& property, float value)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Set));
    lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
    lv2_atom_forge_urid (&forge, map (property));
    lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
    lv2_atom_forge_float (&forge, value);
    lv2_atom_forge_pop (&forge, &object);
}
} // namespace Lv2Bundle

LIFTORA_END_LV2_C
