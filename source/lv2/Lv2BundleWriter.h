// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// JUCE's build step that writes the bundle's description loads the plug-in's binary and asks its
// descriptor for this extension, then calls it with the binary's path. It is answered here, so
// that the description is ours from the start.
namespace Lv2BundleWriter
{
inline constexpr const char* extensionUri = "https://lv2-extensions.juce.com/turtle_recall";

struct Extension
{
    int (*writeDescription) (const char* binaryPath); // 0 when every file was written
};

extern const Extension extension;
} // namespace Lv2BundleWriter
