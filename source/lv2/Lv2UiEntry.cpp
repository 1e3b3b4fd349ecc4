// SPDX-License-Identifier: GPL-3.0-or-later
// The UI's LV2 entry point: JUCE's UI, which shows the editor on the processor directly, plus the
// writes that bring the host's control ports to the values the plug-in set itself.

#include "Lv2Headers.h"
#include "Lv2Instance.h"

#include <memory>
#include <vector>

namespace
{
// Wraps JUCE's UI so that it runs against JUCE's plug-in instance while the host sees only this
// layer's handles. Creation finds the Lv2Instance through instance access, swaps in JUCE's handle
// and instantiates JUCE's UI; later calls are forwarded with that UI's handle. Values that run()
// took out of JUCE's notifications wait in the plug-in's ControlPortSync, and each idle call
// writes them to the host's ports. The plug-in is borrowed, not owned, so it must outlive the UI.
class UiInstance
{
public:
    /** Nullptr when the host gives no instance access or no way to write to ports. */
    static std::unique_ptr<UiInstance> create (const char* pluginUri,
        const char* bundlePath,
        LV2UI_Write_Function write,
        LV2UI_Controller controller,
        LV2UI_Widget* widget,
        const LV2_Feature* const* features)
    {
        const auto* instanceAccess = findLv2Feature (features, LV2_INSTANCE_ACCESS_URI);

        // Checked before JUCE's UI exists, so a refusal has nothing to clean up. Without the write
        // function, idle() could not report the plug-in's own changes to the host.
        if (instanceAccess == nullptr || instanceAccess->data == nullptr || write == nullptr)
            return nullptr;

        // Instance access carries the handle that the plug-in's instantiate returned, which in
        // this bundle is an Lv2Instance. The cast relies on that.
        auto& plugin = *static_cast<Lv2Instance*> (instanceAccess->data);

        // JUCE's UI reaches its own plug-in instance, not this layer's.
        const LV2_Feature juceInstanceAccess { LV2_INSTANCE_ACCESS_URI, plugin.juceHandle() };
        std::vector<const LV2_Feature*> juceFeatures;

        // The host's array is const, so a copy is built with one entry replaced, matched by its
        // address. A null array cannot get here, since the lookup above would have found nothing
        // in it.
        for (auto feature = features; *feature != nullptr; ++feature)
            juceFeatures.push_back (*feature == instanceAccess ? &juceInstanceAccess : *feature);

        // LV2 feature arrays have no length; the null entry ends them.
        juceFeatures.push_back (nullptr);

        const auto* juce = juce_lv2ui_descriptor (0);
        const auto juceHandle = juce->instantiate (juce, pluginUri, bundlePath, write, controller, widget, juceFeatures.data());

        if (juceHandle == nullptr)
            return nullptr;

        return std::unique_ptr<UiInstance> (new UiInstance (plugin, juceHandle, write, controller));
    }

    ~UiInstance() { juce.cleanup (juceHandle); }

    void portEvent (uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (juce.port_event != nullptr)
            juce.port_event (juceHandle, port, size, format, buffer);
    }

    int idle()
    {
        // Format 0 is LV2's plain float for a control port. The index is the parameter's place in
        // the table, so index 2 is written to port 9 + 2 = 11. This happens on the host's idle
        // call, not in run(), because only the UI holds a write function.
        plugin.controlPorts().forEachValueForHost ([this] (size_t index, float value)
            { write (controller, Lv2Ports::parameterPort (index), sizeof (float), 0, &value); });

        const auto* juceIdle = juceExtension<LV2UI_Idle_Interface> (LV2_UI__idleInterface);
        // Non-zero tells the host that the UI has closed, so without an idle interface the answer
        // is 0 and the UI stays open.
        return juceIdle != nullptr ? juceIdle->idle (juceHandle) : 0;
    }

    int resize (int width, int height)
    {
        const auto* juceResize = juceExtension<LV2UI_Resize> (LV2_UI__resize);
        // Non-zero means failure in LV2's resize interface, so 1 says that the size was not taken.
        return juceResize != nullptr ? juceResize->ui_resize (juceHandle, width, height) : 1;
    }

    uint32_t getOptions (LV2_Options_Option* options)
    {
        const auto* juceOptions = juceExtension<LV2_Options_Interface> (LV2_OPTIONS__interface);
        // LV2 options calls return status bits as an unsigned number, hence the cast of the enum
        // value.
        return juceOptions != nullptr ? juceOptions->get (juceHandle, options) : static_cast<uint32_t> (LV2_OPTIONS_ERR_UNKNOWN);
    }

    uint32_t setOptions (const LV2_Options_Option* options)
    {
        const auto* juceOptions = juceExtension<LV2_Options_Interface> (LV2_OPTIONS__interface);
        return juceOptions != nullptr ? juceOptions->set (juceHandle, options) : static_cast<uint32_t> (LV2_OPTIONS_ERR_UNKNOWN);
    }

    UiInstance (const UiInstance&) = delete;
    UiInstance& operator= (const UiInstance&) = delete;

private:
    UiInstance (Lv2Instance& pluginIn, LV2UI_Handle juceHandleIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn)
        : juce (*juce_lv2ui_descriptor (0)),
          juceHandle (juceHandleIn),
          plugin (pluginIn),
          write (writeIn),
          controller (controllerIn)
    {
    }

    // Null when JUCE has no extension function or does not know the URI, so callers check before
    // use. The caller must pair Interface with the right URI, as the cast cannot verify it.
    template <typename Interface>
    const Interface* juceExtension (const char* uri) const
    {
        return juce.extension_data != nullptr ? static_cast<const Interface*> (juce.extension_data (uri)) : nullptr;
    }

    const LV2UI_Descriptor& juce;
    LV2UI_Handle juceHandle;
    Lv2Instance& plugin;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
};

// LV2's UI, feature and instance handles are all void pointers, so this one conversion serves each
// of the tables below.
UiInstance& uiOf (void* handle)
{
    return *static_cast<UiInstance*> (handle);
}

// JUCE's interfaces take JUCE's UI handle, so each is passed on with it.
const LV2UI_Idle_Interface idleInterface { [] (LV2UI_Handle handle)
    { return uiOf (handle).idle(); } };

// The first field is a handle for when a host offers resizing as a feature. Here the UI offers it,
// and the host passes the UI's handle in the call instead.
const LV2UI_Resize resizeInterface { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height)
    { return uiOf (handle).resize (width, height); } };

const LV2_Options_Interface optionsInterface {
    [] (LV2_Handle handle, LV2_Options_Option* options)
    { return uiOf (handle).getOptions (options); },
    [] (LV2_Handle handle, const LV2_Options_Option* options)
    { return uiOf (handle).setOptions (options); }
};

// Built by a function because the URI has to be asked of JUCE's descriptor at run time.
LV2UI_Descriptor makeDescriptor()
{
    return {
        juce_lv2ui_descriptor (0)->URI, // the URI the description names, which is JUCE's
        [] (const LV2UI_Descriptor*,
            const char* pluginUri,
            const char* bundlePath,
            LV2UI_Write_Function write,
            LV2UI_Controller controller,
            LV2UI_Widget* widget,
            const LV2_Feature* const* features) -> LV2UI_Handle
        { return UiInstance::create (pluginUri, bundlePath, write, controller, widget, features).release(); },
        [] (LV2UI_Handle handle)
        { delete static_cast<UiInstance*> (handle); },
        [] (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
        { uiOf (handle).portEvent (port, size, format, buffer); },
        [] (const char* uri) -> const void*
        {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;

        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;

        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;

        // Anything else JUCE offers (the no-resize marker) carries no handle.
        const auto* juce = juce_lv2ui_descriptor (0);
        return juce->extension_data != nullptr ? juce->extension_data (uri) : nullptr;
        } };
}
} // namespace

extern "C"
{
    LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
    {
        // Built on the first call and kept for as long as the library is loaded, since the host
        // holds on to the pointer. Later calls return the same one.
        static const LV2UI_Descriptor descriptor = makeDescriptor();
        return index == 0 ? &descriptor : nullptr;
    }
}
