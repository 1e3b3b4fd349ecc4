// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's built LV2 bundle's run() allocates nothing: the host's position completed, its
// property messages taken, and the values told for a patch:Get and after a restored state, over
// many blocks (counted by AllocationCounting.h, in a program of its own).

#include "AllocationCounting.h"
#include "Lv2BundleInstance.h"

#include <lv2/time/time.h>

namespace
{
using namespace Lv2Bundle;

// A position as Ardour sends it: the bar, the beat in it and the meter, no time:beat.
void writePosition (LV2_Atom_Forge& forge, Lv2UridMap& map, int block)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &object, 0, map (LV2_TIME__Position));
    lv2_atom_forge_key (&forge, map (LV2_TIME__speed));
    lv2_atom_forge_float (&forge, 1.0f);
    lv2_atom_forge_key (&forge, map (LV2_TIME__bar));
    lv2_atom_forge_long (&forge, block / 16);
    lv2_atom_forge_key (&forge, map (LV2_TIME__barBeat));
    lv2_atom_forge_float (&forge, static_cast<float> (block % 16) * 0.25f);
    lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerBar));
    lv2_atom_forge_float (&forge, 4.0f);
    lv2_atom_forge_key (&forge, map (LV2_TIME__beatUnit));
    lv2_atom_forge_int (&forge, 4);
    lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float (&forge, 120.0f);
    lv2_atom_forge_pop (&forge, &object);
}

TEST (SyncLv2Allocation, RunAllocatesNothing)
{
    if (! canCount)
        GTEST_SKIP() << "allocations are counted with glibc only";

    Lv2UridMap map;
    Plugin plugin (map);
    ASSERT_TRUE (plugin.valid());
    const auto mix = propertyUri ("mix");
    plugin.run();
    const auto saved = plugin.save();

    long total = 0;
    size_t told = 0;
    for (int block = 0; block < 400; ++block)
    {
        // What a host does between blocks: restores a state now and then (not on the audio thread).
        if (block % 11 == 5)
            plugin.restore (saved);

        plugin.send ([&] (LV2_Atom_Forge& forge)
            {
            writePosition (forge, map, block);
            if (block % 3 == 0)
                writeGet (forge, map, nullptr);
            if (block % 5 == 0)
                writeGet (forge, map, &mix);
            if (block % 7 == 0)
                writeSet (forge, map, mix, static_cast<float> (block % 100)); });
        total += allocationsDuring ([&]
            { plugin.process(); });
        told += plugin.told().size();
    }
    EXPECT_EQ (total, 0);
    EXPECT_GT (told, size_t { 1000 }) << "the blocks told the values";
}
} // namespace
