# SPDX-License-Identifier: GPL-3.0-or-later
# Liftora Sync: Liftora's engine with its frequency driven by the host's song position, a plug-in
# of its own beside Liftora (docs/sync.md). Its processor (source/sync/) is a library over
# Liftora's tables, saved-state reading and engine; its formats are VST3 and LV2.

# The processor with its editor, hidden as the other layers are (source/CMakeLists.txt).
add_library (LiftoraSyncPlugin STATIC)
liftora_add_sources (LiftoraSyncPlugin source/sync/SyncProcessor.cpp source/sync/SyncEditor.cpp)
target_include_directories (LiftoraSyncPlugin PUBLIC source/sync)
target_link_libraries (LiftoraSyncPlugin PUBLIC LiftoraSync) # the core (source/CMakeLists.txt)
set_target_properties (LiftoraSyncPlugin PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

# These identity values are stored in hosts' projects: never change them.
set (LIFTORA_SYNC_LV2_URI "https://liftora.audio/plugins/liftora-sync")

set (sync_formats)
foreach (format IN ITEMS VST3 LV2)
    if (format IN_LIST LIFTORA_FORMATS)
        list (APPEND sync_formats ${format})
    endif()
endforeach()

if (sync_formats)
    # The formats' targets: LiftoraSync is the core's library.
    liftora_add_plugin (LiftoraSyncFormats
        ENTRY source/sync/SyncEntry.cpp
        PROCESSOR LiftoraSyncPlugin
        LV2URI "${LIFTORA_SYNC_LV2_URI}"
        # The bundles' file names without a space (LiftoraSync.vst3, LiftoraSync.lv2); hosts show
        # the plug-in's name.
        PRODUCT_NAME "LiftoraSync"
        PLUGIN_NAME "Liftora Sync"
        BUNDLE_ID "audio.liftora.sync"
        PLUGIN_CODE Lfsy
        DESCRIPTION "Riser whose sweep follows the song's tempo and bars"
        FORMATS ${sync_formats})
    # JUCE's LV2 client describes the bundle itself; its entry points are compiled under the names
    # Liftora's LV2 layer calls (cmake/LiftoraLv2.cmake), and handed out again by ours.
    if (TARGET LiftoraSyncFormats_LV2)
        liftora_add_sources (LiftoraSyncFormats_LV2 source/sync/SyncLv2.cpp source/lv2/Lv2MessageThread.cpp)
    endif()
endif()
