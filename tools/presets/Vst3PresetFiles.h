// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the presets tools share: a factory bank written as VST3 preset files, one NAME.vstpreset
// each: the plug-in's own state block with the preset's values, in the file layout VST3 hosts
// read. The build runs the tools; the packages install what they wrote where VST3 hosts look for
// a vendor's presets.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace Vst3PresetFiles
{
// The class ID of the plug-in's audio component, as JUCE's VST3 client declares it: a preset file
// names the class it belongs to, and hosts refuse one for another. The codes are those of the
// plug-in target the tool is linked with.
inline juce::String componentClassId()
{
    return "ABCDEF019182FAEB" + juce::String::toHexString (static_cast<int> (JucePlugin_ManufacturerCode)).paddedLeft ('0', 8).toUpperCase()
           + juce::String::toHexString (static_cast<int> (JucePlugin_PluginCode)).paddedLeft ('0', 8).toUpperCase();
}

/** A .vstpreset: a header naming the class, the component's state, and the list of chunks. */
inline juce::MemoryBlock vst3PresetFile (const juce::MemoryBlock& componentState)
{
    constexpr juce::int64 headerSize = 4 + 4 + 32 + 8;
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1); // the format's version
    const auto classId = componentClassId();
    jassert (classId.length() == 32);
    out.write (classId.toRawUTF8(), 32);
    out.writeInt64 (headerSize + static_cast<juce::int64> (componentState.getSize())); // where the chunk list starts
    out.write (componentState.getData(), componentState.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    out.writeInt64 (headerSize);
    out.writeInt64 (static_cast<juce::int64> (componentState.getSize()));
    return out.getMemoryBlock();
}

/** The tool's main: `program DIR` writes every preset of `bank` into DIR, as the state a
    `Processor` saves after its applyPreset. */
template <typename Processor, typename Bank>
int writeBank (int argc, char* argv[], const char* program, const Bank& bank)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << program << " DIR\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The bank writers run side by side and share the parent folder: JUCE's createDirectory fails
    // when another makes that parent between its check and its own mkdir, and a second try then
    // finds the parent there.
    if (! folder.createDirectory() && ! folder.createDirectory())
    {
        std::cerr << program << ": cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }
    for (const auto& preset : bank)
    {
        Processor processor;
        processor.applyPreset (preset);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        const auto file = folder.getChildFile (juce::String (preset.name) + ".vstpreset");
        const auto bytes = vst3PresetFile (state);
        if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        {
            std::cerr << program << ": cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
    }
    return 0;
}
} // namespace Vst3PresetFiles
