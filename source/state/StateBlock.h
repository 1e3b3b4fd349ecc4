// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

// Reading the saved-state block a host hands back: JUCE's binary wrapper around one line of XML.
// The block comes from a project file and may be anything, so every check fails quietly.
namespace StateBlock
{
/** The most elements a block may hold: JUCE's trees and their XML recurse once per level. */
constexpr int maximumElementCount = 256;

/** The XML document inside a saved-state block, or nothing when any check fails. */
std::unique_ptr<juce::XmlElement> parse (const void* data, int sizeInBytes);

/** True when no node of the tree holds two properties of the same name. */
bool hasUniquePropertyNames (const juce::ValueTree& root);

/** A number's text with a decimal exponent of more than six digits cut to 999999 (same sign),
    which means the same to a double: infinitely large or small. JUCE's number reading keeps
    the exponent in an int, which a longer one overflows. Other text comes back unchanged. */
juce::String withBoundedExponent (const juce::String& text);
} // namespace StateBlock
