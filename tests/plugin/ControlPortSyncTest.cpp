// SPDX-License-Identifier: GPL-3.0-or-later
#include "lv2/ControlPortSync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using Sent = std::vector<std::pair<size_t, float>>;

// Three ports owned by a pretend host, the plug-in behind them, and its UI.
struct Host
{
    ControlPortSync<3> sync;
    float ports[3] { 1.0f, 2.0f, 3.0f };
    const float* connected[3] { &ports[0], &ports[1], &ports[2] };

    /** One run: what reaches the plug-in. */
    Sent run()
    {
        Sent sent;
        sync.takeHostValues (connected, [&] (size_t index, float value)
            { sent.emplace_back (index, value); });
        return sent;
    }

    /** One UI idle: the UI asks the host to set ports, which it does at once, or only later
        (while a drag outpaces it) or never (while it plays automation). */
    Sent idle (bool hostSetsPortsNow = true)
    {
        Sent written;
        sync.forEachValueForHost ([&] (size_t index, float value)
            {
            written.emplace_back (index, value);
            if (hostSetsPortsNow)
                ports[index] = value; });
        return written;
    }
};

TEST (ControlPortSync, HostValuesReachThePluginOnceEach)
{
    Host host;
    EXPECT_EQ (host.run(), (Sent { { 0, 1.0f }, { 1, 2.0f }, { 2, 3.0f } })) << "the first run sends every port";
    EXPECT_EQ (host.run(), Sent {});

    host.ports[1] = 5.0f;
    EXPECT_EQ (host.run(), (Sent { { 1, 5.0f } }));
    EXPECT_EQ (host.run(), Sent {});

    // Back to an earlier value is a change too.
    host.ports[1] = 2.0f;
    EXPECT_EQ (host.run(), (Sent { { 1, 2.0f } }));
}

TEST (ControlPortSync, UnconnectedAndNonFinitePortsAreNeverSent)
{
    Host host;
    host.connected[0] = nullptr;
    host.ports[1] = std::numeric_limits<float>::quiet_NaN();
    host.ports[2] = std::numeric_limits<float>::infinity();
    EXPECT_EQ (host.run(), Sent {});

    host.ports[2] = 4.0f;
    EXPECT_EQ (host.run(), (Sent { { 2, 4.0f } }));
}

TEST (ControlPortSync, ThePluginsOwnChangesReachTheHostWithoutComingBack)
{
    Host host;
    host.run();

    EXPECT_EQ (host.idle(), Sent {}) << "nothing changed on the plug-in's side";

    // A drag in the editor: several values before the UI's next idle, only the latest is written.
    host.sync.pluginChanged (2, 7.0f);
    host.sync.pluginChanged (2, 8.0f);
    EXPECT_EQ (host.idle(), (Sent { { 2, 8.0f } }));
    EXPECT_EQ (host.idle(), Sent {});
    EXPECT_EQ (host.run(), Sent {}) << "the host's echo must not be sent back";

    // The host setting the port to that value again later is a real change.
    host.ports[2] = 3.0f;
    EXPECT_EQ (host.run(), (Sent { { 2, 3.0f } }));
    host.ports[2] = 8.0f;
    EXPECT_EQ (host.run(), (Sent { { 2, 8.0f } }));
}

TEST (ControlPortSync, OlderEchoesDoNotPullTheEditorBack)
{
    Host host;
    host.run();

    // The UI writes two values of a drag before the host gets round to either; the host then sets
    // them in order, one per run. Sending the first back would move the editor back mid-drag.
    host.sync.pluginChanged (0, 10.0f);
    EXPECT_EQ (host.idle (false), (Sent { { 0, 10.0f } }));
    host.sync.pluginChanged (0, 11.0f);
    EXPECT_EQ (host.idle (false), (Sent { { 0, 11.0f } }));

    host.ports[0] = 10.0f;
    EXPECT_EQ (host.run(), Sent {});
    host.ports[0] = 11.0f;
    EXPECT_EQ (host.run(), Sent {});

    // An echo that was passed over does not swallow a later host value.
    host.sync.pluginChanged (0, 20.0f);
    host.idle (false);
    host.sync.pluginChanged (0, 21.0f);
    host.idle (false);
    host.ports[0] = 21.0f;
    EXPECT_EQ (host.run(), Sent {});
    host.ports[0] = 20.0f;
    EXPECT_EQ (host.run(), (Sent { { 0, 20.0f } }));
}

TEST (ControlPortSync, UnansweredWritesDoNotSwallowLaterHostValues)
{
    Host host;
    host.run();

    // The UI asks for 10, but the host keeps its port (as while it plays automation).
    host.sync.pluginChanged (0, 10.0f);
    ASSERT_EQ (host.idle (false), (Sent { { 0, 10.0f } }));

    host.ports[0] = 4.0f;
    EXPECT_EQ (host.run(), (Sent { { 0, 4.0f } }));
    host.ports[0] = 10.0f;
    EXPECT_EQ (host.run(), (Sent { { 0, 10.0f } })) << "a stale echo swallowed the host's value";
}

TEST (ControlPortSync, APluginValueThePortHoldsIsNotWritten)
{
    Host host;
    host.run();

    // A state the host restored to the plug-in and to its ports alike.
    host.sync.pluginChanged (1, 2.0f);
    EXPECT_EQ (host.idle(), Sent {});

    // Otherwise the stale echo would swallow this return to 2.
    host.ports[1] = 6.0f;
    host.run();
    host.ports[1] = 2.0f;
    EXPECT_EQ (host.run(), (Sent { { 1, 2.0f } }));
}

TEST (ControlPortSync, ARestoredStateStandsUntilTheHostSetsAPort)
{
    Host host;
    host.run();

    // A state restored between runs: the ports still hold what they held, or are set by the host
    // before the next run.
    host.ports[0] = 9.0f;
    host.sync.adoptHostValues (host.connected);
    EXPECT_EQ (host.run(), Sent {});

    host.ports[1] = 6.0f;
    EXPECT_EQ (host.run(), (Sent { { 1, 6.0f } }));

    // A restore before the very first run keeps the restored values as well.
    Host fresh;
    fresh.sync.adoptHostValues (fresh.connected);
    EXPECT_EQ (fresh.run(), Sent {});
}
} // namespace
