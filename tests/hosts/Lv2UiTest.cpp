// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 bundle driven through the plain LV2 C interface, as a host that drives control ports
// does, with the plug-in's UI open in an X window: values the plug-in sets itself must reach the
// host as writes to its control ports, and never as property messages in the host's event stream.
// Needs an X display (ctest runs it under xvfb-run).

#include "../support/Lv2UridMap.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <png.h>

// After GoogleTest: Xlib's macros (None, Bool, ...) would rename parts of it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The bundle's ports: audio 0-3, events 4 and 5, latency, free-wheeling, enabled, then the
// parameters in the processor's order.
constexpr uint32_t eventInputPort = 4, eventOutputPort = 5, latencyPort = 6, freeWheelingPort = 7, enabledPort = 8;
constexpr uint32_t firstParameterPort = 9, numParameters = 8;
constexpr uint32_t mixPort = firstParameterPort + 2, outputPort = firstParameterPort + 7;
constexpr float defaults[numParameters] { -6.0f, 0.0f, 50.0f, 800.0f, 1.0f, 0.0f, 0.0f, 0.0f };
constexpr uint32_t blockSize = 256;

/** One plug-in instance with its ports, run as a host runs it. */
struct Plugin
{
    Plugin (const LV2_Descriptor& d, Lv2UridMap& m, const LV2_Feature* const* features)
        : descriptor (d),
          map (m),
          handle (d.instantiate (&d, 48000.0, LIFTORA_LV2_BUNDLE "/", features))
    {
        if (handle == nullptr)
            return;

        for (uint32_t port = 0; port < 4; ++port)
            descriptor.connect_port (handle, port, audio[port].data());

        for (uint32_t i = 0; i < numParameters; ++i)
        {
            controls[i] = defaults[i];
            descriptor.connect_port (handle, firstParameterPort + i, &controls[i]);
        }

        descriptor.connect_port (handle, eventInputPort, events.data());
        descriptor.connect_port (handle, eventOutputPort, notifications.data());
        descriptor.connect_port (handle, latencyPort, &latency);
        descriptor.connect_port (handle, freeWheelingPort, &freeWheeling);
        descriptor.connect_port (handle, enabledPort, &enabled);
        descriptor.activate (handle);
    }

    ~Plugin()
    {
        if (handle != nullptr)
        {
            descriptor.deactivate (handle);
            descriptor.cleanup (handle);
        }
    }

    /** One block; returns the property messages the host received. */
    int run()
    {
        auto* in = reinterpret_cast<LV2_Atom_Sequence*> (events.data());
        in->atom = { sizeof (LV2_Atom_Sequence_Body), map (LV2_ATOM__Sequence) };
        in->body = { 0, 0 };

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (notifications.data());
        out->atom = { static_cast<uint32_t> (notifications.size() * sizeof (uint64_t) - sizeof (LV2_Atom)), map (LV2_ATOM__Chunk) };

        descriptor.run (handle, blockSize);

        int propertyMessages = 0;
        const auto patchSet = map (LV2_PATCH__Set);

        if (out->atom.type == map (LV2_ATOM__Sequence))
            for (auto* e = lv2_atom_sequence_begin (&out->body); ! lv2_atom_sequence_is_end (&out->body, out->atom.size, e); e = lv2_atom_sequence_next (e))
                if (e->body.type == map (LV2_ATOM__Object) && reinterpret_cast<const LV2_Atom_Object*> (&e->body)->body.otype == patchSet)
                    ++propertyMessages;

        return propertyMessages;
    }

    /** The output's peak over several blocks, which noise makes steadier than one block's. */
    float peakOverBlocks (int blocks)
    {
        float peak = 0.0f;

        for (int i = 0; i < blocks; ++i)
        {
            run();
            peak = std::max (peak, outputPeak());
        }

        return peak;
    }

    float outputPeak() const
    {
        float peak = 0.0f;
        for (uint32_t port = 2; port < 4; ++port)
            for (auto sample : audio[port])
                peak = std::max (peak, std::abs (sample));
        return peak;
    }

    const LV2_State_Interface& state() const
    {
        return *static_cast<const LV2_State_Interface*> (descriptor.extension_data (LV2_STATE__interface));
    }

    const LV2_Descriptor& descriptor;
    Lv2UridMap& map;
    LV2_Handle handle;
    std::vector<float> audio[4] { std::vector<float> (blockSize), std::vector<float> (blockSize), std::vector<float> (blockSize), std::vector<float> (blockSize) };
    float controls[numParameters] {};
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    std::vector<uint64_t> events = std::vector<uint64_t> (1024);
    std::vector<uint64_t> notifications = std::vector<uint64_t> (8192);
};

/** An RGB picture: the reference screenshots, and what a window shows. */
struct Picture
{
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;

    static Picture load (const char* file)
    {
        png_image image {};
        image.version = PNG_IMAGE_VERSION;
        Picture picture;

        if (png_image_begin_read_from_file (&image, file) == 0)
            return picture;

        image.format = PNG_FORMAT_RGB;
        picture.rgb.resize (PNG_IMAGE_SIZE (image));
        if (png_image_finish_read (&image, nullptr, picture.rgb.data(), 0, nullptr) == 0)
            return {};

        picture.width = static_cast<int> (image.width);
        picture.height = static_cast<int> (image.height);
        return picture;
    }

    static Picture capture (Display* display, Window window, int width, int height)
    {
        Picture picture { width, height, std::vector<uint8_t> (static_cast<size_t> (width * height * 3)) };
        auto* image = XGetImage (display, window, 0, 0, static_cast<unsigned> (width), static_cast<unsigned> (height), AllPlanes, ZPixmap);

        if (image == nullptr)
            return {};

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                auto* p = &picture.rgb[static_cast<size_t> ((y * width + x) * 3)];
                p[0] = static_cast<uint8_t> ((pixel & image->red_mask) >> 16);
                p[1] = static_cast<uint8_t> ((pixel & image->green_mask) >> 8);
                p[2] = static_cast<uint8_t> (pixel & image->blue_mask);
            }

        XDestroyImage (image);
        return picture;
    }

    /** The share of pixels within a few levels of the other's in every channel. */
    double shareAlike (const Picture& other) const
    {
        if (other.width != width || other.height != height || rgb.empty())
            return 0.0;

        size_t alike = 0;
        for (size_t i = 0; i < rgb.size(); i += 3)
            if (std::abs (rgb[i] - other.rgb[i]) <= 8 && std::abs (rgb[i + 1] - other.rgb[i + 1]) <= 8 && std::abs (rgb[i + 2] - other.rgb[i + 2]) <= 8)
                ++alike;
        return static_cast<double> (alike) / static_cast<double> (rgb.size() / 3);
    }
};

/** A saved state: key, type and value of each stored property. */
using SavedState = std::map<uint32_t, std::pair<uint32_t, std::string>>;

class Lv2Ui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library = dlopen (LIFTORA_LV2_BUNDLE "/libLiftora.so", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (library, nullptr) << dlerror();

        const auto getDescriptor = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
        const auto getUiDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (getDescriptor, nullptr);
        ASSERT_NE (getUiDescriptor, nullptr);
        descriptor = getDescriptor (0);
        uiDescriptor = getUiDescriptor (0);
        ASSERT_NE (descriptor, nullptr);
        ASSERT_NE (uiDescriptor, nullptr);

        // On a bare virtual display JUCE's window code meets BadAtom errors, which Xlib's default
        // handler turns into the end of the process. X errors are not what this test is about.
        XSetErrorHandler ([] (Display*, XErrorEvent*)
            { return 0; });

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr) << "no X display";
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 400, 0, 0, 0);
        XMapWindow (display, window);
        XFlush (display);
    }

    void TearDown() override
    {
        if (display != nullptr)
        {
            XDestroyWindow (display, window);
            XCloseDisplay (display);
        }
        // The library stays loaded: JUCE keeps threads and singletons until the process ends.
    }

    const LV2_Feature* const* pluginFeatures()
    {
        maxBlock = blockSize;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        mapFeature = { LV2_URID__map, &map.feature };
        optionsFeature = { LV2_OPTIONS__options, options };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features[0] = &mapFeature;
        features[1] = &optionsFeature;
        features[2] = &boundedFeature;
        features[3] = nullptr;
        return features;
    }

    SavedState save (Plugin& plugin)
    {
        SavedState saved;
        plugin.state().save (
            plugin.handle, [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
            {
                                 (*static_cast<SavedState*> (h))[key] = { type, std::string (static_cast<const char*> (value), size) };
                                 return LV2_STATE_SUCCESS; },
            &saved,
            0,
            nullptr);
        return saved;
    }

    static void restore (Plugin& plugin, SavedState& saved)
    {
        plugin.state().restore (
            plugin.handle, [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                                    auto& state = *static_cast<SavedState*> (h);
                                    const auto found = state.find (key);
                                    if (found == state.end())
                                        return nullptr;
                                    *size = found->second.second.size();
                                    *type = found->second.first;
                                    *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                                    return found->second.second.data(); },
            &saved,
            0,
            nullptr);
    }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2UI_Descriptor* uiDescriptor = nullptr;
    Display* display = nullptr;
    Window window {};

    Lv2UridMap map;
    int32_t maxBlock = 0;
    LV2_Options_Option options[2] {};
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    const LV2_Feature* features[4] {};
};

TEST_F (Lv2Ui, ThePluginsOwnValuesReachTheHostThroughItsUi)
{
    // A state saved with Output at -24 dB and Mix at 25 %, set through the ports.
    SavedState saved;
    {
        Plugin source (*descriptor, map, pluginFeatures());
        ASSERT_NE (source.handle, nullptr);
        source.controls[outputPort - firstParameterPort] = -24.0f;
        source.controls[mixPort - firstParameterPort] = 25.0f;
        source.run();
        saved = save (source);
        ASSERT_FALSE (saved.empty());
    }

    Plugin plugin (*descriptor, map, pluginFeatures());
    ASSERT_NE (plugin.handle, nullptr);
    EXPECT_EQ (plugin.run(), 0);
    const auto defaultPeak = plugin.outputPeak();
    ASSERT_GT (defaultPeak, 0.01f) << "the defaults mix in noise";

    // The restored values hold against the ports, which still show the defaults, and the host
    // sees no property messages for them.
    restore (plugin, saved);
    int propertyMessages = 0;
    for (int i = 0; i < 4; ++i)
        propertyMessages += plugin.run();
    EXPECT_EQ (propertyMessages, 0);
    EXPECT_LT (plugin.outputPeak(), defaultPeak * 0.2f) << "the restored -24 dB output gain is not heard";

    // The UI, opened now, asks the host to set the two ports the restore changed.
    std::vector<std::pair<uint32_t, float>> writes;
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin.handle };
    const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window) };
    const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* uiFeatures[] { &mapFeature, &instanceAccess, &parent, &idleFeature, nullptr };
    LV2UI_Widget widget = nullptr;

    const auto ui = uiDescriptor->instantiate (
        uiDescriptor, "https://liftora.audio/plugins/liftora", LIFTORA_LV2_BUNDLE "/", [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
        {
                                                   if (protocol == 0 && size == sizeof (float))
                                                       static_cast<std::vector<std::pair<uint32_t, float>>*> (controller)->emplace_back (port, *static_cast<const float*> (buffer)); },
        &writes,
        &widget,
        uiFeatures);
    ASSERT_NE (ui, nullptr);
    EXPECT_NE (widget, nullptr);

    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);
    idle->idle (ui);

    std::map<uint32_t, float> written (writes.begin(), writes.end());
    EXPECT_EQ (written, (std::map<uint32_t, float> { { mixPort, 25.0f }, { outputPort, -24.0f } }));

    // The host sets the ports as asked: the echo changes nothing, and nothing more is written.
    for (const auto& [port, value] : written)
        plugin.controls[port - firstParameterPort] = value;

    writes.clear();
    plugin.run();
    idle->idle (ui);
    EXPECT_TRUE (writes.empty());
    const auto quietPeak = plugin.peakOverBlocks (8);
    EXPECT_LT (quietPeak, defaultPeak * 0.2f);

    // A value the host sets afterwards reaches the plug-in: 24 dB louder at the same mix.
    plugin.controls[outputPort - firstParameterPort] = 0.0f;
    EXPECT_GT (plugin.peakOverBlocks (8), quietPeak * 4.0f) << "the host's output gain of 0 dB is not heard";

    uiDescriptor->cleanup (ui);
}
// A host on a 150 % or 200 % display tells the UI its scale when it opens it: the editor then
// fills 1200 x 600 or 1600 x 800 pixels, and looks as the panel tool draws it at that scale.
TEST_F (Lv2Ui, OpensAtTheHostsScaleAndLooksAsDrawnAtThatScale)
{
    Plugin plugin (*descriptor, map, pluginFeatures());
    ASSERT_NE (plugin.handle, nullptr);

    struct Case
    {
        float scale;
        const char* reference;
    };

    for (auto [scale, reference] : { Case { 1.5f, LIFTORA_DOCS "/editor-150.png" }, Case { 2.0f, LIFTORA_DOCS "/editor-200.png" } })
    {
        SCOPED_TRACE (reference);
        const auto expected = Picture::load (reference);
        ASSERT_GT (expected.width, 0) << "cannot read " << reference;
        const auto width = static_cast<int> (800.0f * scale), height = static_cast<int> (400.0f * scale);
        ASSERT_EQ (expected.width, width);
        ASSERT_EQ (expected.height, height);

        // The host's window, as large as the UI will be.
        XResizeWindow (display, window, static_cast<unsigned> (width), static_cast<unsigned> (height));
        XSync (display, False);

        LV2_Options_Option uiOptions[] {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_UI__scaleFactor), sizeof (float), map (LV2_ATOM__Float), &scale },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        const LV2_Feature uiOptionsFeature { LV2_OPTIONS__options, uiOptions };
        std::pair<int, int> askedSize {};
        LV2UI_Resize hostResize { &askedSize, [] (LV2UI_Feature_Handle handle, int w, int h)
            {
                *static_cast<std::pair<int, int>*> (handle) = { w, h };
                return 0; } };
        const LV2_Feature resizeFeature { LV2_UI__resize, &hostResize };
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin.handle };
        const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window) };
        const LV2_Feature idleFeature { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* uiFeatures[] { &mapFeature, &instanceAccess, &parent, &idleFeature, &uiOptionsFeature, &resizeFeature, nullptr };
        LV2UI_Widget widget = nullptr;

        const auto ui = uiDescriptor->instantiate (
            uiDescriptor, "https://liftora.audio/plugins/liftora", LIFTORA_LV2_BUNDLE "/", [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, uiFeatures);
        ASSERT_NE (ui, nullptr);
        ASSERT_NE (widget, nullptr);
        EXPECT_EQ (askedSize, std::make_pair (width, height)) << "the size the UI asked the host for";

        // The UI paints from the host's idle calls: give it those until its window shows the
        // editor, or for at most 20 s.
        const auto* idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idle, nullptr);
        const auto uiWindow = static_cast<Window> (reinterpret_cast<uintptr_t> (widget));
        XWindowAttributes attributes {};
        double alike = 0.0;

        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20); std::chrono::steady_clock::now() < deadline;)
        {
            idle->idle (ui);
            XSync (display, False);
            XGetWindowAttributes (display, uiWindow, &attributes);

            if (attributes.width == width && attributes.height == height && attributes.map_state == IsViewable)
                if ((alike = Picture::capture (display, uiWindow, width, height).shareAlike (expected)) > 0.99)
                    break;
        }

        EXPECT_EQ (attributes.width, width);
        EXPECT_EQ (attributes.height, height);
        EXPECT_GT (alike, 0.99) << "the UI does not look as the editor drawn at " << scale << "x";
        std::cout << "UI at " << scale << "x: " << attributes.width << " x " << attributes.height << ", " << alike * 100.0 << " % of pixels like " << reference << "\n";
        uiDescriptor->cleanup (ui);
    }
}
} // namespace
