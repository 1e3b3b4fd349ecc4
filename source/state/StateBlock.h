// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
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

/** The parameter tree in a saved-state block: the document when it parses, its root element is
    `rootType`, no node names a property twice, and it stays within maximumElementCount elements
    with an element added for each of the parameters `ids` it does not name (as restoring adds
    them); otherwise an invalid tree, for a block to be ignored. */
juce::ValueTree readTree (const void* data, int sizeInBytes, const juce::String& rootType, const juce::StringArray& ids);

/** Makes a tree from readTree safe and complete before it becomes the parameter tree: exponents
    bounded, "nan" read as 0, and a PARAM child appended for each parameter of `ids` the tree does
    not name, in the order of their identifiers, holding `currentValue (id)`. */
void completeTree (juce::ValueTree& tree, const juce::StringArray& ids, const std::function<float (const juce::String&)>& currentValue);
} // namespace StateBlock
