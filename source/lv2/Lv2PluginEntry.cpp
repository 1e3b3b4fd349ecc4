// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's LV2 entry point, which the host finds instead of JUCE's (the build renames JUCE's
// to juce_lv2_descriptor): each instance is an Lv2Instance in front of JUCE's own.

#include "Lv2BundleWriter.h"
#include "Lv2Headers.h"
#include "Lv2Instance.h"

namespace
{
// The host's calls arrive through a table of captureless lambdas, which turn the opaque handle
// back into the Lv2Instance behind it and forward to that. Saving and restoring take the same
// route through a second table, which the host gets by asking for the state extension. Cleanup
// deletes the object, so a handle is good only between those two calls.
Lv2Instance& instanceOf (LV2_Handle handle)
{
    return *static_cast<Lv2Instance*> (handle);
}

const LV2_State_Interface stateInterface {
    [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    { return instanceOf (handle).save (store, state, flags, features); },
    [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
    { return instanceOf (handle).restore (retrieve, state, flags, features); }
};

// release() hands ownership to the host until cleanup deletes the instance; a failed create gives
// the null handle by which LV2 reports failure.
const LV2_Descriptor descriptor {
    JucePlugin_LV2URI,
    [] (const LV2_Descriptor*, double sampleRate, const char* bundlePath, const LV2_Feature* const* features) -> LV2_Handle
    { return Lv2Instance::create (sampleRate, bundlePath, features).release(); },
    [] (LV2_Handle handle, uint32_t port, void* data)
    { instanceOf (handle).connect (port, data); },
    [] (LV2_Handle handle)
    { instanceOf (handle).activate(); },
    [] (LV2_Handle handle, uint32_t numFrames)
    { instanceOf (handle).run (numFrames); },
    [] (LV2_Handle handle)
    { instanceOf (handle).deactivate(); },
    [] (LV2_Handle handle)
    { delete static_cast<Lv2Instance*> (handle); },
    [] (const char* uri) -> const void*
    {
    // Answered before JUCE is asked: JUCE's own interface would take this layer's handle for its
    // own, and a restore would skip adopting the port values.
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &stateInterface;

    if (std::strcmp (uri, Lv2BundleWriter::extensionUri) == 0)
        return &Lv2BundleWriter::extension;

    return juce_lv2_descriptor (0)->extension_data (uri);
    } };
} // namespace

extern "C"
{
    LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
    {
        return index == 0 ? &descriptor : nullptr;
    }
}
