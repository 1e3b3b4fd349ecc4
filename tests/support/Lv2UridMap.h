// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <lv2/urid/urid.h>

#include <map>
#include <string>

/** A host's URID map, as the LV2 tests hand it to a plug-in: each URI gets the next number, the
    same one every time it is asked for. */
struct Lv2UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
        {
        auto& known = static_cast<Lv2UridMap*> (handle)->ids;
        return known.emplace (uri, static_cast<LV2_URID> (known.size() + 1)).first->second;
                          } };

    LV2_URID operator() (const char* uri) { return feature.map (feature.handle, uri); }
    LV2_URID operator() (const std::string& uri) { return (*this) (uri.c_str()); }
};
