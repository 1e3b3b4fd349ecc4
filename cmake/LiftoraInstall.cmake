# SPDX-License-Identifier: GPL-3.0-or-later
# Where every installed file goes, stated once: the Debian packages, the tarballs, the LV2 zip, the
# Windows zip and installer and ./liftora.sh run all take what `cmake --install` stages from these
# rules (packaging/stage.sh names the components each release file takes), and the package checks
# read the expected files from the same staging. The components:
#   plugins   the VST3 and LV2 bundles of Liftora and of Liftora Sync (cmake/LiftoraSync.cmake) and
#             both plug-ins' factory presets as VST3 preset files
#   programs  the standalone program and liftora-render, with their manuals, the menu entry, the icon,
#             the metainfo and the example recipe the manual names
#   debian    what only the Debian package holds: its copyright file and changelog
#   archive   what an archive holds at its top: the tarball's install.sh, licence and copyright list;
#             the Windows zip's readme, licence and copyright list
# On Linux the destinations are relative to an FHS prefix (/usr for the package, /usr/local or the
# user's folders through the tarball's install.sh, which maps lib/lv2, lib/vst3, bin and share).
# Only a build of every format the packages hold has an install (not the sanitisers' trees).
set (installed_targets Liftora_VST3 Liftora_Standalone liftora-render LiftoraSyncFormats_VST3)
if (NOT WIN32)
    list (APPEND installed_targets Liftora_LV2 LiftoraSyncFormats_LV2)
endif()
foreach (target IN LISTS installed_targets)
    if (NOT TARGET ${target})
        return()
    endif()
endforeach()
# What the install takes, in one target (./liftora.sh builds it for run, package, windows and
# arm64); the Windows build takes the presets a Linux build wrote.
foreach (presets IN ITEMS LiftoraVst3Presets LiftoraSyncVst3Presets)
    if (TARGET ${presets})
        list (APPEND installed_targets ${presets})
    endif()
endforeach()
add_custom_target (LiftoraRelease)
add_dependencies (LiftoraRelease ${installed_targets})

get_target_property (liftora_company Liftora JUCE_COMPANY_NAME)
get_target_property (liftora_product Liftora JUCE_PRODUCT_NAME)
# VST3 hosts look for a plug-in's presets under its vendor and its name as the plug-in gives them.
get_target_property (liftora_sync_name LiftoraSyncFormats JUCE_PLUGIN_NAME)
set (liftora_generated "${CMAKE_BINARY_DIR}/installed")
set (packaging "${PROJECT_SOURCE_DIR}/packaging")

# The release's date: the newest entry of packaging/changelog, which must be for this version
# (packaging/make-packages.sh checks that).
file (STRINGS "${packaging}/changelog" changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
if (NOT changelog_trailer MATCHES "  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message (FATAL_ERROR "No date in packaging/changelog's newest entry: ${changelog_trailer}")
endif()
set (day "0${CMAKE_MATCH_1}")
set (year "${CMAKE_MATCH_3}")
set (months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list (FIND months "${CMAKE_MATCH_2}" month)
math (EXPR month "${month} + 101")
string (SUBSTRING "${month}" 1 2 month)
string (REGEX REPLACE "^0*([0-9][0-9])$" "\\1" day "${day}")
set (LIFTORA_RELEASE_DATE "${year}-${month}-${day}")

# liftora_fill (TEMPLATE OUTPUT): the template with @VERSION@ and @DATE@ filled in (nothing else:
# the pages hold addresses with @ in them).
function (liftora_fill template output)
    set_property (DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${template}")
    file (READ "${template}" text)
    string (REPLACE "@VERSION@" "${PROJECT_VERSION}" text "${text}")
    string (REPLACE "@DATE@" "${LIFTORA_RELEASE_DATE}" text "${text}")
    file (CONFIGURE OUTPUT "${output}" CONTENT "${text}" @ONLY)
endfunction()

if (WIN32)
    # The zip's folder, which the installer (windows/make-installer.sh) maps to Windows' places: the
    # plug-in to the common VST3 folder, the presets to the common VST3 preset folder, the rest to
    # the program's folder. Notepad wants Windows' line ends.
    foreach (target IN ITEMS Liftora LiftoraSyncFormats)
        get_target_property (product ${target} JUCE_PRODUCT_NAME)
        install (DIRECTORY "$<TARGET_FILE_DIR:${target}_VST3>/../../" DESTINATION "${product}.vst3" COMPONENT plugins
            USE_SOURCE_PERMISSIONS)
    endforeach()
    install (DIRECTORY "${LIFTORA_VST3_PRESETS_DIR}/" DESTINATION "VST3 Presets/${liftora_company}/${liftora_product}"
        COMPONENT plugins FILES_MATCHING PATTERN "*.vstpreset")
    install (DIRECTORY "${LIFTORA_SYNC_VST3_PRESETS_DIR}/" DESTINATION "VST3 Presets/${liftora_company}/${liftora_sync_name}"
        COMPONENT plugins FILES_MATCHING PATTERN "*.vstpreset")
    install (PROGRAMS "$<TARGET_FILE:Liftora_Standalone>" "$<TARGET_FILE:liftora-render>" DESTINATION . COMPONENT programs)

    # Every part linked in, with its licence: the release's list, what only Windows adds, the
    # MinGW-w64 runtime's own notice as Debian ships it, and the LGPL's full text, which
    # libsndfile's licence asks to go with it.
    set (copyright_parts "${packaging}/copyright" "${PROJECT_SOURCE_DIR}/windows/COPYRIGHT-windows.txt"
        /usr/share/doc/mingw-w64-x86-64-dev/copyright)
    set (copyright "")
    foreach (part IN LISTS copyright_parts)
        file (READ "${part}" text)
        string (APPEND copyright "${text}")
    endforeach()
    file (READ /usr/share/common-licenses/LGPL-2.1 lgpl)
    string (APPEND copyright "\nGNU Lesser General Public License, version 2.1 (libsndfile)\n"
        "-----------------------------------------------------------\n\n" "${lgpl}")
    set_property (DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
        ${copyright_parts} "${PROJECT_SOURCE_DIR}/windows/README.txt" "${PROJECT_SOURCE_DIR}/LICENSE")
    file (CONFIGURE OUTPUT "${liftora_generated}/COPYRIGHT.txt" CONTENT "${copyright}" @ONLY NEWLINE_STYLE CRLF)
    file (READ "${PROJECT_SOURCE_DIR}/windows/README.txt" text)
    file (CONFIGURE OUTPUT "${liftora_generated}/README.txt" CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
    file (READ "${PROJECT_SOURCE_DIR}/LICENSE" text)
    file (CONFIGURE OUTPUT "${liftora_generated}/LICENSE.txt" CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
    install (FILES "${liftora_generated}/README.txt" "${liftora_generated}/LICENSE.txt" "${liftora_generated}/COPYRIGHT.txt"
        DESTINATION . COMPONENT archive)
    return()
endif()

foreach (target IN ITEMS Liftora LiftoraSyncFormats)
    get_target_property (product ${target} JUCE_PRODUCT_NAME)
    install (DIRECTORY "$<TARGET_FILE_DIR:${target}_LV2>/" DESTINATION "lib/lv2/${product}.lv2" COMPONENT plugins)
    install (DIRECTORY "$<TARGET_FILE_DIR:${target}_VST3>/../../" DESTINATION "lib/vst3/${product}.vst3" COMPONENT plugins)
endforeach()
# Where VST3 hosts look for a vendor's presets on Linux.
install (DIRECTORY "${LIFTORA_VST3_PRESETS_DIR}/" DESTINATION "share/vst3/presets/${liftora_company}/${liftora_product}"
    COMPONENT plugins FILES_MATCHING PATTERN "*.vstpreset")
install (DIRECTORY "${LIFTORA_SYNC_VST3_PRESETS_DIR}/" DESTINATION "share/vst3/presets/${liftora_company}/${liftora_sync_name}"
    COMPONENT plugins FILES_MATCHING PATTERN "*.vstpreset")

install (PROGRAMS "$<TARGET_FILE:Liftora_Standalone>" DESTINATION bin RENAME liftora COMPONENT programs)
install (PROGRAMS "$<TARGET_FILE:liftora-render>" DESTINATION bin COMPONENT programs)
# The manuals, compressed as Debian wants them (and man reads them).
foreach (page liftora liftora-render)
    liftora_fill ("${packaging}/${page}.1.in" "${liftora_generated}/${page}.1")
    execute_process (COMMAND gzip -9n -c "${liftora_generated}/${page}.1" OUTPUT_FILE "${liftora_generated}/${page}.1.gz"
        RESULT_VARIABLE gzip_result)
    if (NOT gzip_result EQUAL 0)
        message (FATAL_ERROR "gzip could not compress ${page}.1")
    endif()
    install (FILES "${liftora_generated}/${page}.1.gz" DESTINATION share/man/man1 COMPONENT programs)
endforeach()
liftora_fill ("${packaging}/audio.liftora.liftora.metainfo.xml.in" "${liftora_generated}/audio.liftora.liftora.metainfo.xml")
install (FILES "${packaging}/audio.liftora.liftora.desktop" DESTINATION share/applications COMPONENT programs)
install (FILES "${packaging}/audio.liftora.liftora.svg" DESTINATION share/icons/hicolor/scalable/apps COMPONENT programs)
install (FILES "${liftora_generated}/audio.liftora.liftora.metainfo.xml" DESTINATION share/metainfo COMPONENT programs)
install (FILES "${PROJECT_SOURCE_DIR}/docs/riser-pack.json" DESTINATION share/doc/liftora COMPONENT programs)

execute_process (COMMAND gzip -9n -c "${packaging}/changelog" OUTPUT_FILE "${liftora_generated}/changelog.gz")
set_property (DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${packaging}/changelog")
install (FILES "${packaging}/copyright" "${liftora_generated}/changelog.gz" DESTINATION share/doc/liftora COMPONENT debian)

install (PROGRAMS "${packaging}/install.sh" DESTINATION . COMPONENT archive)
install (FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION . COMPONENT archive)
install (FILES "${packaging}/copyright" DESTINATION . RENAME COPYRIGHT COMPONENT archive)
