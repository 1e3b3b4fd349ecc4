// SPDX-License-Identifier: GPL-3.0-or-later
// Liftora Sync's built LV2 bundle as a host without JUCE drives it: the values of its patch
// properties on its notify output, at the first block, for a patch:Get (of all or of one) and
// after a restored state.

#include "Lv2BundleInstance.h"

namespace
{
using namespace Lv2Bundle;

std::map<std::string, float> defaults()
{
    std::map<std::string, float> values;
    for (const auto& parameter : parameters())
        values[parameter.uri] = parameter.defaultValue;
    return values;
}

TEST (SyncLv2Properties, TheFirstBlockAndAGetOfAllOrOneTellTheValues)
{
    Lv2UridMap map;
    Plugin plugin (map);
    ASSERT_TRUE (plugin.valid());
    const auto mix = propertyUri ("mix");

    EXPECT_EQ (plugin.run(), defaults()) << "the first block";
    EXPECT_TRUE (plugin.run().empty()) << "nothing changed, nothing asked";
    EXPECT_EQ (plugin.run ([&] (LV2_Atom_Forge& forge)
                   { writeGet (forge, map, nullptr); }),
        defaults())
        << "a patch:Get of every property";

    // The host sets one, then asks for it alone: the value it set, nothing else.
    EXPECT_TRUE (plugin.run ([&] (LV2_Atom_Forge& forge)
                           { writeSet (forge, map, mix, 37.0f); })
                     .empty());
    EXPECT_EQ (plugin.run ([&] (LV2_Atom_Forge& forge)
                   { writeGet (forge, map, &mix); }),
        (std::map<std::string, float> { { mix, 37.0f } }));
    // A property it does not have: no answer.
    const std::string unknown = LIFTORA_SYNC_LV2_URI ":nothing";
    EXPECT_TRUE (plugin.run ([&] (LV2_Atom_Forge& forge)
                           { writeGet (forge, map, &unknown); })
                     .empty());
}

TEST (SyncLv2Properties, ARestoredStateIsTold)
{
    Lv2UridMap map;
    const auto mix = propertyUri ("mix"), swell = propertyUri ("swell");
    auto expected = defaults();

    // A state saved with two values the host set; what it holds is the plug-in's own.
    Plugin::State saved;
    {
        Plugin plugin (map);
        ASSERT_TRUE (plugin.valid());
        plugin.run ([&] (LV2_Atom_Forge& forge)
            {
            writeSet (forge, map, mix, 42.0f);
            writeSet (forge, map, swell, -9.0f); });
        plugin.run();
        saved = plugin.save();
    }
    expected[mix] = 42.0f;
    expected[swell] = -9.0f;

    // Restored into a new instance after its first block, as a preset chosen later.
    Plugin plugin (map);
    ASSERT_TRUE (plugin.valid());
    plugin.run();
    plugin.restore (saved);
    EXPECT_EQ (plugin.run(), expected);
    EXPECT_TRUE (plugin.run().empty());
}
} // namespace
