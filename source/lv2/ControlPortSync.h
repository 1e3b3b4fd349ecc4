// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

/** Keeps a host's control ports and the plug-in's own parameter values in step.

    Control input ports belong to the host: the plug-in reads them but can never write them. A
    value the host sets reaches the plug-in at the next run; a value the plug-in sets itself (its
    editor, a restored state) can only reach the host through the plug-in's UI, which asks the host
    to set the port. The host then sets the port to exactly that value, and that echo must not be
    sent back to the plug-in as a new host value: during a drag the editor is already further on.

    Three threads meet here: the audio thread (takeHostValues, pluginChanged), the UI thread
    (forEachValueForHost) and the thread that restores a saved state, which the host never runs
    together with the audio thread (adoptHostValues). Nothing blocks or allocates. */
template <size_t numPorts>
class ControlPortSync
{
public:
    ControlPortSync()
    {
        for (auto& value : lastTaken)
            value = std::numeric_limits<float>::quiet_NaN();
    }

    /** Audio thread, before the plug-in runs: calls send (index, value) for every port whose value
        the host has changed since the last call, unless it is the echo of a value the UI wrote.
        A null port is not connected; a value that is not finite is never passed on. */
    template <typename Send>
    void takeHostValues (const float* const* ports, Send&& send)
    {
        for (size_t i = 0; i < numPorts; ++i)
        {
            if (ports[i] == nullptr)
                continue;

            const auto value = *ports[i];

            if (! std::isfinite (value) || value == lastTaken[i])
                continue;

            lastTaken[i] = value;

            if (consumeEcho (i, value))
                continue;

            // A value of the host's own: echoes still expected are stale (a host may drop a write
            // from the UI), and one of them must not swallow a later value of the host's.
            auto& echoes = expectedEchoes[i];
            echoes.consumed = echoes.written.load (std::memory_order_acquire);
            send (i, value);
        }
    }

    /** Audio thread: the plug-in changed a value on its own side. A value the port already holds
        (a restored state the host restored to its ports as well) needs no write. */
    void pluginChanged (size_t index, float value)
    {
        if (index >= numPorts || value == lastTaken[index])
            return;

        pluginValues[index].store (value, std::memory_order_relaxed);
        pluginChanges[index].fetch_add (1, std::memory_order_release);
    }

    /** After a saved state was restored: the ports' present values count as taken, so that ports
        the host has not set since do not overwrite the restored values. */
    void adoptHostValues (const float* const* ports)
    {
        for (size_t i = 0; i < numPorts; ++i)
            if (ports[i] != nullptr && std::isfinite (*ports[i]))
                lastTaken[i] = *ports[i];
    }

    /** UI thread: calls write (index, value) once for every value the plug-in changed since the
        last call, with its latest value. */
    template <typename Write>
    void forEachValueForHost (Write&& write)
    {
        for (size_t i = 0; i < numPorts; ++i)
        {
            const auto changes = pluginChanges[i].load (std::memory_order_acquire);

            if (changes == changesSeenByUi[i])
                continue;

            changesSeenByUi[i] = changes;
            const auto value = pluginValues[i].load (std::memory_order_relaxed);

            // Recorded before the write: a host may set the port, and run, before write returns.
            auto& echoes = expectedEchoes[i];
            const auto written = echoes.written.load (std::memory_order_relaxed);
            echoes.values[written % echoCapacity].store (value, std::memory_order_relaxed);
            echoes.written.store (written + 1, std::memory_order_release);

            write (i, value);
        }
    }

private:
    static constexpr std::uint32_t echoCapacity = 16;

    /** Values the UI asked the host to set, in order. The host sets them in the same order, so an
        echo that arrives also accounts for every older value that was passed over. */
    struct Echoes
    {
        std::array<std::atomic<float>, echoCapacity> values {};
        std::atomic<std::uint32_t> written { 0 };
        std::uint32_t consumed = 0; // audio thread only
    };

    bool consumeEcho (size_t index, float value)
    {
        auto& echoes = expectedEchoes[index];
        const auto written = echoes.written.load (std::memory_order_acquire);

        if (written - echoes.consumed > echoCapacity)
            echoes.consumed = written - echoCapacity;

        for (auto k = echoes.consumed; k != written; ++k)
        {
            if (echoes.values[k % echoCapacity].load (std::memory_order_relaxed) == value)
            {
                echoes.consumed = k + 1;
                return true;
            }
        }

        return false;
    }

    std::array<float, numPorts> lastTaken {};
    std::array<std::atomic<float>, numPorts> pluginValues {};
    std::array<std::atomic<std::uint32_t>, numPorts> pluginChanges {};
    std::array<std::uint32_t, numPorts> changesSeenByUi {};
    std::array<Echoes, numPorts> expectedEchoes {};
};
