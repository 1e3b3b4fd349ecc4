// SPDX-License-Identifier: GPL-3.0-or-later
// The editor of the Windows VST3 bundle in a real window, as a Windows host shows it: the host
// hands the plug-in a window, the plug-in's own window appears in it, paints the panel as the Linux
// build does (docs/editor.png is drawn by the same code), and goes when the host closes it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, LIFTORA_VST3_BUNDLE);
    if (types.size() != 1)
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
}

juce::String className (HWND window)
{
    wchar_t name[256] {};
    GetClassNameW (window, name, 255);
    return juce::String (name);
}

// The windows below the host's that another module registered: the plug-in's own.
std::vector<HWND> pluginWindows (HWND hostWindow)
{
    struct Search
    {
        juce::String hostClass;
        std::vector<HWND> found;
    } search { className (hostWindow), {} };

    EnumChildWindows (
        hostWindow,
        [] (HWND child, LPARAM context) -> BOOL
        {
            auto& s = *reinterpret_cast<Search*> (context);
            const auto name = className (child);
            if (name.startsWith ("JUCE_") && name != s.hostClass)
                s.found.push_back (child);
            return TRUE;
        },
        reinterpret_cast<LPARAM> (&search));
    return search.found;
}

// What the window shows, read back from its device context after it has painted.
juce::Image capture (HWND window, int width, int height)
{
    RedrawWindow (window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);

    juce::Image image (juce::Image::RGB, width, height, true);
    auto* screen = GetDC (window);
    auto* memory = CreateCompatibleDC (screen);
    auto* bitmap = CreateCompatibleBitmap (screen, width, height);
    auto* previous = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject (memory, previous);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint8_t> pixels (static_cast<size_t> (width * height * 4));
    GetDIBits (memory, bitmap, 0, static_cast<UINT> (height), pixels.data(), &info, DIB_RGB_COLORS);

    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (window, screen);

    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto* p = &pixels[static_cast<size_t> ((y * width + x) * 4)];
            image.setPixelAt (x, y, juce::Colour (p[2], p[1], p[0]));
        }
    return image;
}

// The share of pixels within a few levels of the reference in every channel.
double shareAlike (const juce::Image& shown, const juce::Image& reference)
{
    int alike = 0;
    for (int y = 0; y < reference.getHeight(); ++y)
        for (int x = 0; x < reference.getWidth(); ++x)
        {
            const auto a = shown.getPixelAt (x, y);
            const auto b = reference.getPixelAt (x, y);
            if (std::abs (a.getRed() - b.getRed()) <= 8 && std::abs (a.getGreen() - b.getGreen()) <= 8
                && std::abs (a.getBlue() - b.getBlue()) <= 8)
                ++alike;
        }
    return alike / static_cast<double> (reference.getWidth() * reference.getHeight());
}
} // namespace

// At the display scales Windows laptops use, the host sets the editor's scale (VST3's content
// scale): the plug-in's window then fills 1200 x 600 or 1600 x 800 pixels and looks as the panel
// tool draws the editor at that scale. Each round opens the editor again after a host closed it.
TEST (WindowsEditor, OpensInTheHostsWindowAtItsScalePaintsThePanelAndCloses)
{
    const auto instance = loadBundle();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    struct Case
    {
        float scale;
        const char* reference;
    };

    for (const auto& [scale, reference] : { Case { 1.0f, "editor.png" }, Case { 1.5f, "editor-150.png" }, Case { 2.0f, "editor-200.png" }, Case { 1.0f, "editor.png" } })
    {
        SCOPED_TRACE (reference);
        const auto expected = juce::ImageFileFormat::loadFrom (juce::File (LIFTORA_DOCS).getChildFile (reference));
        ASSERT_TRUE (expected.isValid());
        const auto width = juce::roundToInt (800.0f * scale), height = juce::roundToInt (400.0f * scale);
        ASSERT_EQ (expected.getWidth(), width);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 400);

        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->setScaleFactor (scale);
        auto* hostWindow = static_cast<HWND> (editor->getWindowHandle());
        ASSERT_NE (hostWindow, nullptr);

        const auto windows = pluginWindows (hostWindow);
        ASSERT_EQ (windows.size(), 1u) << "the plug-in's window is not in the host's";
        RECT area {};
        GetClientRect (windows.front(), &area);
        EXPECT_EQ (area.right - area.left, width);
        EXPECT_EQ (area.bottom - area.top, height);

        // Text is drawn by GDI on Windows, so value texts may differ by a few pixels; the rest is
        // the panel picture and the knobs.
        const auto shown = capture (windows.front(), width, height);
        const auto alike = shareAlike (shown, expected);
        EXPECT_GT (alike, 0.95) << "the editor does not show the panel as drawn at " << scale << "x";
        std::cout << "editor at " << scale << "x: " << area.right - area.left << " x " << area.bottom - area.top << ", pixels like docs/" << reference << ": " << alike * 100.0 << " %\n";

        const auto pluginWindow = windows.front();
        editor.reset();
        EXPECT_FALSE (IsWindow (pluginWindow)) << "the plug-in's window outlived the editor";
    }
}
