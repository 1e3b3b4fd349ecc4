# SPDX-License-Identifier: GPL-3.0-or-later
# The LV2 build presents the parameters as control ports: our LV2 layer (source/lv2/) stands in
# front of JUCE's LV2 client and writes the bundle's description when JUCE's build step asks for it.
# These are the sources only the LV2 build compiles.
liftora_add_sources (Liftora_LV2
    source/lv2/Lv2BundleWriter.cpp
    source/lv2/Lv2Description.cpp
    source/lv2/Lv2Instance.cpp
    source/lv2/Lv2MessageThread.cpp
    source/lv2/Lv2PluginEntry.cpp
    source/lv2/Lv2UiEntry.cpp)

# Hosts look up lv2_descriptor and lv2ui_descriptor, which JUCE's client defines too: compiled under
# other names, JUCE's entry points leave those to our layer, which calls them by the new names.
get_target_property (lv2_client_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
list (FILTER lv2_client_sources INCLUDE REGEX "juce_audio_plugin_client_LV2\\.cpp$")
if (NOT lv2_client_sources)
    message (FATAL_ERROR "JUCE's LV2 client source was not found")
endif()
set_source_files_properties (${lv2_client_sources} PROPERTIES COMPILE_DEFINITIONS
    "lv2_descriptor=juce_lv2_descriptor;lv2ui_descriptor=juce_lv2ui_descriptor")
