// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "../lv2/Lv2CHeaders.h"

LIFTORA_BEGIN_LV2_C

/** The song position for JUCE's LV2 client, from hosts that give it in bars.

    JUCE's client takes the song position from `time:beat` alone (as quarter notes), with
    `time:bar` as the bar count. Ardour sends `time:bar` and `time:barBeat` (the beats into the
    bar, counted as it counts its bars in every meter) but no `time:beat`, so the processor would
    get no position at all. This gives the client a copy of the event input in which every
    `time:Position` that has the bar, the beat in it and the meter, but no `time:beat`, also
    has a `time:beat`: the quarter notes to that point from the song's start counted in the
    current meter (bar × bar length + beat in the bar). With the bar count beside it, the
    processor's bar is then the host's bar and its place in the bar the host's too, whatever
    meters came before; only the quarter-note count differs from the song's after a meter change,
    and the rise reads bars, not quarter notes.

    The buffer is allocated at construction; `withBeats` runs on the audio thread and allocates
    nothing. */
class Lv2PositionBeats
{
public:
    static constexpr std::uint32_t capacityBytes = 1U << 16;

    explicit Lv2PositionBeats (const LV2_URID_Map& map)
        : buffer (capacityBytes / sizeof (std::uint64_t)),
          atomObject (map.map (map.handle, LV2_ATOM__Object)),
          atomBlank (map.map (map.handle, LV2_ATOM__Blank)),
          atomDouble (map.map (map.handle, LV2_ATOM__Double)),
          atomFloat (map.map (map.handle, LV2_ATOM__Float)),
          atomInt (map.map (map.handle, LV2_ATOM__Int)),
          atomLong (map.map (map.handle, LV2_ATOM__Long)),
          position (map.map (map.handle, LV2_TIME__Position)),
          beat (map.map (map.handle, LV2_TIME__beat)),
          bar (map.map (map.handle, LV2_TIME__bar)),
          barBeat (map.map (map.handle, LV2_TIME__barBeat)),
          beatsPerBar (map.map (map.handle, LV2_TIME__beatsPerBar)),
          beatUnit (map.map (map.handle, LV2_TIME__beatUnit))
    {
    }

    /** `in` itself when no position in it lacks `time:beat` (or the copy would not fit), else a
        copy of it with `time:beat` added, valid until the next call. */
    const LV2_Atom_Sequence* withBeats (const LV2_Atom_Sequence* in) noexcept
    {
        if (in == nullptr || ! anyToComplete (*in))
            return in;

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
        const auto capacity = static_cast<std::uint32_t> (buffer.size() * sizeof (std::uint64_t));
        out->atom = in->atom;
        out->atom.size = sizeof (LV2_Atom_Sequence_Body);
        out->body = in->body;

        LV2_ATOM_SEQUENCE_FOREACH (in, event)
        {
            double beats = 0.0;
            const auto adds = beatsOf (event->body, beats);
            const auto bodySize = lv2_atom_pad_size (event->body.size);
            const auto added = adds ? static_cast<std::uint32_t> (sizeof (LV2_Atom_Property_Body) + sizeof (double)) : 0U;
            const auto eventSize = static_cast<std::uint32_t> (sizeof (LV2_Atom_Event)) + bodySize + added;

            if (sizeof (LV2_Atom) + out->atom.size + eventSize > capacity)
                return in;

            auto* bytes = reinterpret_cast<std::uint8_t*> (&out->body) + out->atom.size;
            std::memset (bytes, 0, eventSize);
            std::memcpy (bytes, event, sizeof (LV2_Atom_Event) + event->body.size);

            if (adds)
            {
                auto* copied = reinterpret_cast<LV2_Atom_Event*> (bytes);
                auto* property = reinterpret_cast<LV2_Atom_Property_Body*> (bytes + sizeof (LV2_Atom_Event) + bodySize);
                property->key = beat;
                property->context = 0;
                property->value.size = sizeof (double);
                property->value.type = atomDouble;
                std::memcpy (property + 1, &beats, sizeof (double));
                copied->body.size = bodySize + added;
            }
            out->atom.size += eventSize;
        }
        return out;
    }

private:
    bool anyToComplete (const LV2_Atom_Sequence& in) const noexcept
    {
        LV2_ATOM_SEQUENCE_FOREACH (&in, event)
        {
            double beats = 0.0;
            if (beatsOf (event->body, beats))
                return true;
        }
        return false;
    }

    bool numberOf (const LV2_Atom* atom, double& value) const noexcept
    {
        if (atom == nullptr)
            return false;
        if (atom->type == atomDouble && atom->size >= sizeof (double))
            value = reinterpret_cast<const LV2_Atom_Double*> (atom)->body;
        else if (atom->type == atomFloat && atom->size >= sizeof (float))
            value = static_cast<double> (reinterpret_cast<const LV2_Atom_Float*> (atom)->body);
        else if (atom->type == atomInt && atom->size >= sizeof (std::int32_t))
            value = static_cast<double> (reinterpret_cast<const LV2_Atom_Int*> (atom)->body);
        else if (atom->type == atomLong && atom->size >= sizeof (std::int64_t))
            value = static_cast<double> (reinterpret_cast<const LV2_Atom_Long*> (atom)->body);
        else
            return false;
        return true;
    }

    /** Whether `body` is a position to complete, with its quarter notes from the song's start in
        the current meter. */
    bool beatsOf (const LV2_Atom& body, double& beats) const noexcept
    {
        if (body.type != atomObject && body.type != atomBlank)
            return false;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&body);
        if (object->body.otype != position)
            return false;

        const LV2_Atom *atomBeat = nullptr, *atomBar = nullptr, *atomBarBeat = nullptr, *atomBeatsPerBar = nullptr,
                       *atomBeatUnit = nullptr;
        LV2_Atom_Object_Query query[] { { beat, &atomBeat },
            { bar, &atomBar },
            { barBeat, &atomBarBeat },
            { beatsPerBar, &atomBeatsPerBar },
            { beatUnit, &atomBeatUnit },
            LV2_ATOM_OBJECT_QUERY_END };
        lv2_atom_object_query (object, query);

        double bars = 0.0, beatInBar = 0.0, perBar = 0.0, unit = 0.0;
        if (atomBeat != nullptr || ! numberOf (atomBar, bars) || ! numberOf (atomBarBeat, beatInBar)
            || ! numberOf (atomBeatsPerBar, perBar) || ! numberOf (atomBeatUnit, unit) || ! (perBar > 0.0) || ! (unit > 0.0))
            return false;

        const auto quartersPerBeat = 4.0 / unit;
        beats = (bars * perBar + beatInBar) * quartersPerBeat;
        return true;
    }

    std::vector<std::uint64_t> buffer; // 8-byte aligned, as atoms are
    LV2_URID atomObject, atomBlank, atomDouble, atomFloat, atomInt, atomLong;
    LV2_URID position, beat, bar, barBeat, beatsPerBar, beatUnit;
};

LIFTORA_END_LV2_C
