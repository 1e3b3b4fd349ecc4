// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's built LV2 bundle through the plain LV2 C interface, as a host without JUCE
// drives it: the values of its patch properties on its notify output, at the first block, for a
// patch:Get (of all or of one) and after a restored state.

#include "sync/SyncParameters.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wparentheses"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop
// The sequence iteration macro's own parentheses.
#pragma GCC diagnostic ignored "-Wparentheses"

#include <dlfcn.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace
{
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
        {
        auto& known = static_cast<UridMap*> (handle)->ids;
        return known.emplace (uri, static_cast<LV2_URID> (known.size() + 1)).first->second;
                          } };

    LV2_URID operator() (const char* uri) { return feature.map (feature.handle, uri); }
    LV2_URID operator() (const std::string& uri) { return (*this) (uri.c_str()); }
};

constexpr uint32_t blockSize = 256;

std::string propertyUri (const char* id)
{
    return std::string (LIFTORA_SYNC_LV2_URI) + ":" + id;
}

/** The parameters in host order: their property URIs and defaults. */
struct Parameter
{
    std::string uri;
    float defaultValue;
};

std::vector<Parameter> parameters()
{
    std::vector<Parameter> result;
    for (const auto* row : syncSharedRows)
        result.push_back ({ propertyUri (row->id), row->defaultValue });
    for (const auto& row : syncParameterTable)
        result.push_back ({ propertyUri (row.id), row.defaultValue });
    return result;
}

const LV2_Descriptor& descriptor()
{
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
    explicit Plugin (UridMap& mapIn)
        : map (mapIn)
    {
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        const LV2_Feature* features[] { &mapFeature, &bounded, &optionsFeature, nullptr };
        handle = descriptor().instantiate (&descriptor(), 48000.0, LIFTORA_SYNC_LV2_BUNDLE "/", features);
        if (handle == nullptr)
            return;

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

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    bool valid() const { return handle != nullptr; }

    /** Runs one block with these messages on the event input (written by `write` with the forge
        inside the sequence) and returns the patch:Set values on the notify output, by property. */
    template <typename Write>
    std::map<std::string, float> run (Write&& write)
    {
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map.feature);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), input.size() * sizeof (uint64_t));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        write (forge);
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
        out->atom.type = map (LV2_ATOM__Chunk);
        out->atom.size = static_cast<uint32_t> (output.size() * sizeof (uint64_t) - sizeof (LV2_Atom));

        descriptor().run (handle, blockSize);

        std::map<std::string, float> values;
        if (out->atom.type != map (LV2_ATOM__Sequence))
            return values;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            if (event->body.type != map (LV2_ATOM__Object) || object->body.otype != map (LV2_PATCH__Set))
                continue;
            const LV2_Atom *property = nullptr, *value = nullptr;
            lv2_atom_object_get (object, map (LV2_PATCH__property), &property, map (LV2_PATCH__value), &value, 0);
            EXPECT_TRUE (property != nullptr && property->type == map (LV2_ATOM__URID) && value != nullptr && value->type == map (LV2_ATOM__Float));
            if (property == nullptr || value == nullptr)
                continue;
            const auto urid = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
            for (const auto& [uri, id] : map.ids)
                if (id == urid)
                    values[uri] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return values;
    }

    std::map<std::string, float> run()
    {
        return run ([] (LV2_Atom_Forge&) {});
    }

    const LV2_State_Interface& state() const
    {
        return *static_cast<const LV2_State_Interface*> (descriptor().extension_data (LV2_STATE__interface));
    }

    LV2_Handle handle = nullptr;

private:
    UridMap& map;
    int32_t maxBlock = static_cast<int32_t> (blockSize);
    std::array<LV2_Options_Option, 2> options {};
    std::array<std::vector<float>, 4> audio { std::vector<float> (blockSize), std::vector<float> (blockSize), std::vector<float> (blockSize), std::vector<float> (blockSize) };
    std::vector<uint64_t> input = std::vector<uint64_t> (4096);
    std::vector<uint64_t> output = std::vector<uint64_t> (4096);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
};

void writeGet (LV2_Atom_Forge& forge, UridMap& map, const std::string* property)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &object, 0, map (LV2_PATCH__Get));
    if (property != nullptr)
    {
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, map (*property));
    }
    lv2_atom_forge_pop (&forge, &object);
}

void writeSet (LV2_Atom_Forge& forge, UridMap& map, const std::string& property, float value)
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

std::map<std::string, float> defaults()
{
    std::map<std::string, float> values;
    for (const auto& parameter : parameters())
        values[parameter.uri] = parameter.defaultValue;
    return values;
}

TEST (SyncLv2Properties, TheFirstBlockAndAGetOfAllOrOneTellTheValues)
{
    UridMap map;
    Plugin plugin (map);
    ASSERT_TRUE (plugin.valid());
    const auto mix = propertyUri ("mix");

    EXPECT_EQ (plugin.run(), defaults()) << "the first block";
    EXPECT_TRUE (plugin.run().empty()) << "nothing changed, nothing asked";
    EXPECT_EQ (plugin.run ([&] (LV2_Atom_Forge& forge)
                   { writeGet (forge, map, nullptr); }),
        defaults())
        << "a patch:Get of every property";

    // The host sets one, then asks for it alone: the value it set, nothing else.
    EXPECT_TRUE (plugin.run ([&] (LV2_Atom_Forge& forge)
                           { writeSet (forge, map, mix, 37.0f); })
                     .empty());
    EXPECT_EQ (plugin.run ([&] (LV2_Atom_Forge& forge)
                   { writeGet (forge, map, &mix); }),
        (std::map<std::string, float> { { mix, 37.0f } }));
    // A property it does not have: no answer.
    const std::string unknown = LIFTORA_SYNC_LV2_URI ":nothing";
    EXPECT_TRUE (plugin.run ([&] (LV2_Atom_Forge& forge)
                           { writeGet (forge, map, &unknown); })
                     .empty());
}

TEST (SyncLv2Properties, ARestoredStateIsTold)
{
    UridMap map;
    const auto mix = propertyUri ("mix"), swell = propertyUri ("swell");
    auto expected = defaults();

    // A state saved with two values the host set; what it holds is the plug-in's own.
    std::map<LV2_URID, std::string> saved;
    {
        Plugin plugin (map);
        ASSERT_TRUE (plugin.valid());
        plugin.run ([&] (LV2_Atom_Forge& forge)
            {
            writeSet (forge, map, mix, 42.0f);
            writeSet (forge, map, swell, -9.0f); });
        plugin.run();
        ASSERT_EQ (plugin.state().save (
                       plugin.handle, [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
                       {
                (*static_cast<std::map<LV2_URID, std::string>*> (handle))[key] = std::string (static_cast<const char*> (value), size);
                return LV2_STATE_SUCCESS; },
                       &saved,
                       LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                       nullptr),
            LV2_STATE_SUCCESS);
    }
    expected[mix] = 42.0f;
    expected[swell] = -9.0f;

    // Restored into a new instance after its first block, as a preset chosen later.
    Plugin plugin (map);
    ASSERT_TRUE (plugin.valid());
    plugin.run();
    struct Retrieval
    {
        std::map<LV2_URID, std::string>* saved;
        uint32_t stringType;
    } retrieval { &saved, map (LV2_ATOM__String) };
    ASSERT_EQ (plugin.state().restore (
                   plugin.handle, [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
                   {
            auto& r = *static_cast<Retrieval*> (handle);
            const auto found = r.saved->find (key);
            if (found == r.saved->end())
                return nullptr;
            *size = found->second.size();
            *type = r.stringType;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return found->second.data(); },
                   &retrieval,
                   0,
                   nullptr),
        LV2_STATE_SUCCESS);
    EXPECT_EQ (plugin.run(), expected);
    EXPECT_TRUE (plugin.run().empty());
}
} // namespace
