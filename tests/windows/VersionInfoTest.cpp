// SPDX-License-Identifier: GPL-3.0-or-later
// What Explorer shows in the Properties of each Windows binary a user gets, read as Explorer
// reads it: the vendor, the product, its one version and the copyright.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

namespace
{
// The version resource of each file is loaded into a byte buffer, its strings and fixed numbers
// are copied from there into this struct, and the test compares the fields with the version the
// build defines. A file whose resource cannot be read gives a struct of empty strings, so it fails
// the comparisons and the loop goes on to the next file.
struct VersionInfo
{
    juce::String company, product, description, fileVersion, productVersion, copyright;
    juce::String fixedFileVersion; // the numbers Windows compares when it replaces a file
};

// VerQueryValueW hands back pointers into data, so the buffer must stay alive while they are used;
// the returned String is a copy. A missing translation or name gives an empty string.
juce::String stringValue (const std::vector<char>& data, const wchar_t* name)
{
    // The translation the resource declares first.
    struct Translation
    {
        WORD language, codePage;
    }* translation = nullptr;
    UINT size = 0;

    // The block may list several translations; the size check guarantees one whole pair before it
    // is read.
    if (! VerQueryValueW (data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**> (&translation), &size) || size < sizeof (Translation))
        return {};

    wchar_t path[128];
    // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\CompanyName: both
    // numbers need four hex digits, zeros included, or the lookup finds nothing.
    swprintf (path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name);
    wchar_t* value = nullptr;

    if (! VerQueryValueW (data.data(), path, reinterpret_cast<void**> (&value), &size) || size == 0)
        return {};

    return juce::String (value);
}

VersionInfo readVersionInfo (const juce::String& file)
{
    const auto path = file.toWideCharPointer();
    DWORD ignored = 0;
    const auto size = GetFileVersionInfoSizeW (path, &ignored);

    if (size == 0)
        return {};

    std::vector<char> data (size);

    if (! GetFileVersionInfoW (path, 0, size, data.data()))
        return {};

    // The values must follow the order in which the struct declares its fields; the last one stays
    // empty until the fixed block is read.
    VersionInfo info { stringValue (data, L"CompanyName"), stringValue (data, L"ProductName"), stringValue (data, L"FileDescription"),
        stringValue (data, L"FileVersion"), stringValue (data, L"ProductVersion"), stringValue (data, L"LegalCopyright"), {} };

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;

    // Each 32-bit half packs two numbers, the high word first: 0x00010002 and 0x00030000 read as
    // 1.2.3.0.
    if (VerQueryValueW (data.data(), L"\\", reinterpret_cast<void**> (&fixed), &fixedSize) && fixedSize >= sizeof (VS_FIXEDFILEINFO))
        info.fixedFileVersion = juce::String (HIWORD (fixed->dwFileVersionMS)) + "." + juce::String (LOWORD (fixed->dwFileVersionMS)) + "."
                                + juce::String (HIWORD (fixed->dwFileVersionLS)) + "." + juce::String (LOWORD (fixed->dwFileVersionLS));
    return info;
}

juce::String fromEnvironment (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}
} // namespace

// The installed files when the installer put them there (LIFTORA_PROGRAM_FOLDER, LIFTORA_INSTALLER
// in the environment); the plug-in modules under test (Liftora's and Liftora Sync's) in any case.
TEST (WindowsFiles, ShowTheVendorProductAndReleaseVersion)
{
    juce::StringArray files;
    // A path set in the environment wins over the one compiled in.
    for (const auto& [variable, built] :
        { std::pair { "LIFTORA_VST3_BUNDLE", LIFTORA_VST3_BUNDLE }, std::pair { "LIFTORA_SYNC_VST3_BUNDLE", LIFTORA_SYNC_VST3_BUNDLE } })
        files.add (fromEnvironment (variable).isNotEmpty() ? fromEnvironment (variable) : juce::String (built));

    if (const auto folder = fromEnvironment ("LIFTORA_PROGRAM_FOLDER"); folder.isNotEmpty())
        files.addArray ({ folder + "\\Liftora.exe", folder + "\\liftora-render.exe" });

    if (const auto installer = fromEnvironment ("LIFTORA_INSTALLER"); installer.isNotEmpty())
        files.add (installer);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file);
        const auto info = readVersionInfo (file);
        EXPECT_EQ (info.company, "Liftora Audio");
        EXPECT_EQ (info.product, "Liftora");
        EXPECT_EQ (info.fileVersion, LIFTORA_VERSION);
        EXPECT_EQ (info.productVersion, LIFTORA_VERSION);
        // The fixed block has a fourth number, so the version gains ".0" here.
        EXPECT_EQ (info.fixedFileVersion, LIFTORA_VERSION ".0");
        // The rest of the year is left open.
        EXPECT_TRUE (info.copyright.startsWith ("Copyright (C) 20") && info.copyright.endsWith (" Liftora Audio")) << info.copyright;
        EXPECT_TRUE (info.description.startsWith ("Liftora")) << info.description;
        std::cout << juce::File (file).getFileName() << ": " << info.description << ", " << info.productVersion << ", " << info.copyright << "\n";
    }
}
