// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2BundleWriter.h"
#include "Lv2Description.h"
#include "Lv2Headers.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <memory>

namespace
{
/** The processor's programs and its editor's size, which only a live processor tells. */
Lv2PluginFacts pluginFacts()
{
    // JUCE's initialiser is declared first, so it is destroyed last: the processor and the editor
    // are created and deleted while JUCE is up.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    LiftoraAudioProcessor processor;

    Lv2PluginFacts facts;

    for (int i = 0; i < processor.getNumPrograms(); ++i)
        facts.programNames.add (processor.getProgramName (i));

    // Declared after the processor, the editor is deleted before the processor it belongs to.
    const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    facts.editorIsResizable = editor->isResizable();
    return facts;
}

juce::Result writeFiles (const juce::File& binary)
{
    // The binary's name is escaped because the manifest sets it between angle brackets as an IRI,
    // which allows no spaces: "My Plugin.so" becomes "My%20Plugin.so".
    const auto text = describeLv2Bundle (compiledPluginIdentity (juce_lv2ui_descriptor (0)->URI), pluginFacts(), juce::URL::addEscapeChars (binary.getFileName(), false));

    // The pairs point into text, which outlives the loop. The first file that cannot be written
    // ends it, and files written before that stay on disk.
    for (const auto& [name, content] : { std::pair { "manifest.ttl", &text.manifest }, { "dsp.ttl", &text.dsp }, { "ui.ttl", &text.ui }, { "presets.ttl", &text.presets } })
        if (! binary.getSiblingFile (name).replaceWithText (*content, false, false, "\n"))
            return juce::Result::fail ("cannot write " + binary.getSiblingFile (name).getFullPathName());

    return juce::Result::ok();
}
} // namespace

namespace Lv2BundleWriter
{
// The lambda captures nothing, so it converts to the plain function pointer that Extension holds.
const Extension extension { [] (const char* binaryPath) -> int
    {
    const auto path = juce::String::fromUTF8 (binaryPath);
    const auto binary = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    const auto result = writeFiles (binary);

    if (result.failed())
        std::fprintf (stderr, "liftora: %s\n", result.getErrorMessage().toRawUTF8());

    return result.wasOk() ? 0 : 1;
} };
} // namespace Lv2BundleWriter
