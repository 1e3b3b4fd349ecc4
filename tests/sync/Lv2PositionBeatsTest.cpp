// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/Lv2PositionBeats.h"

// Each test forges an event sequence in memory, passes it to Lv2PositionBeats::withBeats() and
// compares what comes back. Where a beat can be worked out, the result must be another sequence
// with time:beat added and the rest kept; otherwise it must be the very pointer passed in. The
// forge, the object under test and the checks share one Lv2UridMap per case, so that their type
// and property numbers agree.
LIFTORA_BEGIN_LV2_C // for LV2's macros in the tests too

#include "../support/Lv2UridMap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// Positions as hosts send them on the event input, and what JUCE's client reads of the copy.
namespace
{
// Bars count from zero here, so bar 4 is the one a musician calls the fifth.
struct Position
{
    const char* name;
    bool hasBeat; // the host gives time:beat itself
    long long bar;
    float barBeat, beatsPerBar;
    int beatUnit;
    double expectedBeat; // quarter notes from the song's start in the current meter; < 0: none added
};

// A sequence: a MIDI-like event, the position at frame 17, and one more event after it.
std::vector<std::uint64_t> sequenceWith (Lv2UridMap& urids, const Position& p)
{
    // 512 zeroed words, 4096 bytes, are ample for three small events, and 64-bit elements keep the
    // atoms aligned.
    std::vector<std::uint64_t> memory (512);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.feature);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (memory.data()), memory.size() * sizeof (std::uint64_t));
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    lv2_atom_forge_frame_time (&forge, 3);
    lv2_atom_forge_int (&forge, 1234);
    lv2_atom_forge_frame_time (&forge, 17);
    lv2_atom_forge_object (&forge, &object, 0, urids (LV2_TIME__Position));
    lv2_atom_forge_key (&forge, urids (LV2_TIME__speed));
    lv2_atom_forge_float (&forge, 1.0f);
    if (p.hasBeat)
    {
        lv2_atom_forge_key (&forge, urids (LV2_TIME__beat));
        // The value is not compared anywhere: with a beat present, the test expects the sequence
        // back untouched.
        lv2_atom_forge_double (&forge, 99.0);
    }
    lv2_atom_forge_key (&forge, urids (LV2_TIME__barBeat));
    lv2_atom_forge_float (&forge, p.barBeat);
    lv2_atom_forge_key (&forge, urids (LV2_TIME__bar));
    // The properties differ in atom type: bar is a Long, beatUnit an Int, and barBeat and
    // beatsPerBar are Floats.
    lv2_atom_forge_long (&forge, p.bar);
    lv2_atom_forge_key (&forge, urids (LV2_TIME__beatUnit));
    lv2_atom_forge_int (&forge, p.beatUnit);
    lv2_atom_forge_key (&forge, urids (LV2_TIME__beatsPerBar));
    lv2_atom_forge_float (&forge, p.beatsPerBar);
    // The position has to be closed before the next time stamp, or the last event would be counted
    // as part of it.
    lv2_atom_forge_pop (&forge, &object);
    lv2_atom_forge_frame_time (&forge, 40);
    lv2_atom_forge_long (&forge, 5678);
    lv2_atom_forge_pop (&forge, &sequence);
    return memory;
}

// The expected beat is (bar * beatsPerBar + barBeat) * 4 / beatUnit. In 3/4 that is (4 * 3 + 1.5)
// * 4 / 4 = 13.5, and in 6/8 it is (2 * 6 + 4) * 4 / 8 = 8.
TEST (SyncLv2Position, PositionsInBarsGainTheirQuarterNotes)
{
    // clang-format off
    const Position positions[] {
        { "Ardour in 3/4 after four bars of 4/4: bar 5, beat 1.5", false, 4, 1.5f, 3.0f, 4, 13.5 },
        { "6/8: eighth notes into the bar", false, 2, 4.0f, 6.0f, 8, 8.0 },
        { "7/8 at the song's start", false, 0, 0.0f, 7.0f, 8, 0.0 },
        { "a host that gives time:beat itself", true, 4, 1.5f, 3.0f, 4, -1.0 },
        { "no meter to count in", false, 4, 1.5f, 0.0f, 4, -1.0 },
    };
    // clang-format on

    for (const auto& p : positions)
    {
        SCOPED_TRACE (p.name);
        // Declared before beats, which is built from its feature, so that it is destroyed after
        // it.
        Lv2UridMap urids;
        Lv2PositionBeats beats (urids.feature);
        const auto memory = sequenceWith (urids, p);
        const auto* in = reinterpret_cast<const LV2_Atom_Sequence*> (memory.data());
        const auto* out = beats.withBeats (in);

        // Zero is a real answer, the song's start in the 7/8 case, so only a negative number can
        // mean that no beat is added.
        if (p.expectedBeat < 0.0)
        {
            EXPECT_EQ (out, in) << "the host's sequence is handed on as it is";
            continue;
        }
        ASSERT_NE (out, in);

        std::vector<std::int64_t> frames;
        std::vector<LV2_URID> types;
        // They start as null and are set only for properties found in the object, so the checks
        // below can tell a missing one from a wrong value.
        const LV2_Atom *beat = nullptr, *bar = nullptr, *barBeat = nullptr, *speed = nullptr;
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            frames.push_back (event->time.frames);
            types.push_back (event->body.type);
            if (event->body.type == urids (LV2_ATOM__Object))
                lv2_atom_object_get (reinterpret_cast<const LV2_Atom_Object*> (&event->body), urids (LV2_TIME__beat), &beat, urids (LV2_TIME__bar), &bar, urids (LV2_TIME__barBeat), &barBeat, urids (LV2_TIME__speed), &speed, 0);
        }
        // Comparing the whole lists shows an event that was lost, doubled, moved in time or put
        // out of order.
        EXPECT_EQ (frames, (std::vector<std::int64_t> { 3, 17, 40 }));
        EXPECT_EQ (types, (std::vector<LV2_URID> { urids (LV2_ATOM__Int), urids (LV2_ATOM__Object), urids (LV2_ATOM__Long) }));
        ASSERT_NE (beat, nullptr);
        // An assertion, because the next line reads the body as a double and must not do so for
        // another type.
        ASSERT_EQ (beat->type, urids (LV2_ATOM__Double));
        EXPECT_DOUBLE_EQ (reinterpret_cast<const LV2_Atom_Double*> (beat)->body, p.expectedBeat);
        ASSERT_TRUE (bar != nullptr && barBeat != nullptr && speed != nullptr) << "the host's properties are kept";
        EXPECT_EQ (reinterpret_cast<const LV2_Atom_Long*> (bar)->body, p.bar);
        EXPECT_EQ (reinterpret_cast<const LV2_Atom_Float*> (barBeat)->body, p.barBeat);

        // The last event is the host's, after the grown position.
        LV2_ATOM_SEQUENCE_FOREACH (out, event)
        {
            if (event->time.frames == 40)
            {
                // The added beat pushes this event further along in memory, so a wrong size or
                // padding before it would show up here.
                EXPECT_EQ (reinterpret_cast<const LV2_Atom_Long*> (&event->body)->body, 5678);
            }
        }
    }
}

// Covers the two inputs with nothing to extend: a null pointer, which comes back as null, and a
// sequence whose only event is an Int, which comes back as the same pointer, not as an equal copy.
TEST (SyncLv2Position, NoSequenceOrNoPositionIsHandedOn)
{
    Lv2UridMap urids;
    Lv2PositionBeats beats (urids.feature);
    EXPECT_EQ (beats.withBeats (nullptr), nullptr);

    std::vector<std::uint64_t> memory (64);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &urids.feature);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (memory.data()), memory.size() * sizeof (std::uint64_t));
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_int (&forge, 1);
    lv2_atom_forge_pop (&forge, &sequence);
    const auto* in = reinterpret_cast<const LV2_Atom_Sequence*> (memory.data());
    EXPECT_EQ (beats.withBeats (in), in);
}
} // namespace

LIFTORA_END_LV2_C
