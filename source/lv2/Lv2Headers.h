// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The LV2 C headers, and JUCE's own LV2 entry points, which the build renames so that the layer in
// this folder can stand in front of them.

#include <juce_core/juce_core.h>

// The LV2 headers are C: our warnings would fail the build on their casts and macros.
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

#include <cstring>

extern "C"
{
    const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);
    const LV2UI_Descriptor* juce_lv2ui_descriptor (uint32_t index);
}

/** The feature a host offers under a URI, or nullptr. */
inline const LV2_Feature* findLv2Feature (const LV2_Feature* const* features, const char* uri)
{
    for (auto feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, uri) == 0)
            return *feature;

    return nullptr;
}
