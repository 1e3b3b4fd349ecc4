// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's LV2 bundle through the plain LV2 C interface with its UI in an X window: the
// host's instance (the bundle's own, around JUCE's) given to the UI through instance-access must
// open JUCE's editor of that very processor. Needs an X display (ctest runs it under xvfb-run).

#include "../support/Lv2UridMap.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

// After GoogleTest: Xlib's macros (None, Bool, ...) would rename parts of it.
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace
{

TEST (SyncLv2Ui, TheUiOpensTheEditorOfTheHostsInstance)
{
    auto* library = dlopen (LIFTORA_SYNC_LV2_BUNDLE "/libLiftoraSync.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << dlerror();
    const auto getDescriptor = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    const auto getUiDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    ASSERT_TRUE (getDescriptor != nullptr && getUiDescriptor != nullptr);
    const auto* descriptor = getDescriptor (0);
    const auto* uiDescriptor = getUiDescriptor (0);
    ASSERT_TRUE (descriptor != nullptr && uiDescriptor != nullptr);

    // X errors of JUCE's window code on a bare virtual display are not what this test is about.
    XSetErrorHandler ([] (Display*, XErrorEvent*)
        { return 0; });
    auto* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X display";
    const auto window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 600, 0, 0, 0);
    XMapWindow (display, window);
    XFlush (display);

    Lv2UridMap map;
    int32_t maxBlock = 512;
    LV2_Options_Option options[] {
        { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    const LV2_Feature mapFeature { LV2_URID__map, &map.feature };
    const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature optionsFeature { LV2_OPTIONS__options, options };
    const LV2_Feature* features[] { &mapFeature, &bounded, &optionsFeature, nullptr };
    auto* handle = descriptor->instantiate (descriptor, 48000.0, LIFTORA_SYNC_LV2_BUNDLE "/", features);
    ASSERT_NE (handle, nullptr);

    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, handle };
    const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window) };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* uiFeatures[] { &mapFeature, &instanceAccess, &parent, &idleFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    const auto ui = uiDescriptor->instantiate (
        uiDescriptor, LIFTORA_SYNC_LV2_URI, LIFTORA_SYNC_LV2_BUNDLE "/", [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, uiFeatures);
    ASSERT_NE (ui, nullptr);
    ASSERT_NE (widget, nullptr);

    // The editor's own size (760 x 460) shows in the UI's window once the host's idle calls have
    // let it open; 20 s at most.
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);
    const auto uiWindow = static_cast<Window> (reinterpret_cast<uintptr_t> (widget));
    XWindowAttributes attributes {};
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20); std::chrono::steady_clock::now() < deadline;)
    {
        idle->idle (ui);
        XSync (display, False);
        XGetWindowAttributes (display, uiWindow, &attributes);
        if (attributes.width == 760 && attributes.height == 460)
            break;
    }
    EXPECT_EQ (attributes.width, 760);
    EXPECT_EQ (attributes.height, 460);

    uiDescriptor->cleanup (ui);
    descriptor->cleanup (handle);
    XDestroyWindow (display, window);
    XCloseDisplay (display);
    // The library stays loaded: JUCE keeps threads and singletons until the process ends.
}
} // namespace
