// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The LV2 C headers that code reading and writing atoms needs, without JUCE. Their casts and
// their iteration macros are C, and our warnings would fail the build on them: the macros below
// open and close a stretch of code where they are allowed, around the headers here and around
// the code that uses LV2's macros.
#define LIFTORA_BEGIN_LV2_C                                                      \
    _Pragma ("GCC diagnostic push")                                              \
        _Pragma ("GCC diagnostic ignored \"-Wold-style-cast\"")                  \
            _Pragma ("GCC diagnostic ignored \"-Wcast-align\"")                  \
                _Pragma ("GCC diagnostic ignored \"-Wsign-conversion\"")         \
                    _Pragma ("GCC diagnostic ignored \"-Wconversion\"")          \
                        _Pragma ("GCC diagnostic ignored \"-Wpedantic\"")        \
                            _Pragma ("GCC diagnostic ignored \"-Wparentheses\"") \
                                _Pragma ("GCC diagnostic ignored \"-Wmissing-field-initializers\"")
#define LIFTORA_END_LV2_C _Pragma ("GCC diagnostic pop")

LIFTORA_BEGIN_LV2_C
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>
LIFTORA_END_LV2_C
