#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Reading the saved-state block a host hands back: JUCE's binary wrapper around one line of XML.
// The block comes from a project file and may be anything, so every check fails quietly.
namespace StateBlock
{
/** The XML document inside a saved-state block, or nothing when any check fails. */
std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

/** True when no node of the tree holds two properties of the same name. */
bool hasUniquePropertyNames (const juce::ValueTree& root);
} // namespace StateBlock
