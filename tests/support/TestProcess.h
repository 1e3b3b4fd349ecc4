// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the tests run a program of ours as a process of its own: from a working folder, with a
// changed environment, its output captured (or sent to a file, or dropped), and never waited for
// past a limit. A child still running at its limit is killed, and the test fails naming it, so
// that a hang ends the test that met it, with the reason, instead of the whole run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace TestProcess
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/** Limits are sized for a native run on this machine; ctest hands a slower runner's factor (an
    emulator's) to the tests in LIFTORA_TEST_TIME_SCALE, as it scales its own. */
inline milliseconds scaled (milliseconds limit)
{
    const auto* factor = std::getenv ("LIFTORA_TEST_TIME_SCALE");
    const auto scale = factor != nullptr ? std::max (1, std::atoi (factor)) : 1;
    return limit * scale;
}

struct Options
{
    std::vector<std::string> command; // the program, found on PATH, and its arguments
    std::string folder; // the working folder; empty: the test's own
    std::vector<std::pair<std::string, std::string>> environment; // changes; an empty value removes
    enum class Output
    {
        captured, // stdout and stderr together, in output()
        toFile, // stdout and stderr together, in outputFile
        dropped,
    } output = Output::captured;
    std::string outputFile;
};

class Child
{
public:
    explicit Child (Options optionsToUse)
        : options (std::move (optionsToUse))
    {
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable)
        {
            const std::string entry (*variable);
            if (std::none_of (options.environment.begin(), options.environment.end(), [&] (const auto& change)
                    { return entry.compare (0, change.first.size() + 1, change.first + "=") == 0; }))
                environment.push_back (entry);
        }
        for (const auto& [name, value] : options.environment)
            if (! value.empty())
                environment.push_back (name + "=" + value);

        auto words = options.command;
        std::vector<char*> argv, envp;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        int pipeEnds[2] = { -1, -1 };
        if (options.output == Options::Output::captured)
        {
            if (::pipe (pipeEnds) != 0)
                return;
            // Only the child's stdout and stderr hold the writing end: its end of file is the child's.
            for (const auto end : pipeEnds)
                ::fcntl (end, F_SETFD, FD_CLOEXEC);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        switch (options.output)
        {
            case Options::Output::captured:
                posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
                break;
            case Options::Output::toFile:
                posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                break;
            case Options::Output::dropped:
                posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
                break;
        }
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
        if (! options.folder.empty())
            posix_spawn_file_actions_addchdir_np (&actions, options.folder.c_str());
        if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        if (pipeEnds[1] >= 0)
            ::close (pipeEnds[1]);
        outputEnd = pipeEnds[0];
        if (outputEnd >= 0)
            ::fcntl (outputEnd, F_SETFL, O_NONBLOCK);
    }

    ~Child()
    {
        if (pid > 0 && ! status)
        {
            ::kill (pid, SIGKILL);
            reap (0);
        }
        if (outputEnd >= 0)
            ::close (outputEnd);
    }

    Child (const Child&) = delete;
    Child& operator= (const Child&) = delete;

    bool started() const { return pid > 0; }
    void signal (int number) const
    {
        if (pid > 0 && ! status)
            ::kill (pid, number);
    }

    /** The exit status as a shell gives it (128 + the signal that ended it) once the child has
        ended within the limit; nothing while it still runs. Its output is collected meanwhile. */
    std::optional<int> waitFor (milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (pid > 0 && ! status)
        {
            const auto left = std::chrono::duration_cast<milliseconds> (deadline - Clock::now()).count();
            // The pipe wakes this up as soon as there is output; without one, the child is looked at
            // every few milliseconds.
            pollfd pending { outputEnd, POLLIN, 0 };
            ::poll (&pending, outputEnd >= 0 ? 1 : 0, static_cast<int> (std::clamp<long long> (left, 0, 5)));
            drain();
            reap (WNOHANG);
            if (! status && Clock::now() >= deadline)
                break;
        }
        if (status)
            drain(); // what is left in the pipe after the exit
        return status;
    }

    /** Waits for the end within the limit; a child still running then is killed, and the test
        fails naming it and what it printed. */
    int finish (milliseconds limit)
    {
        if (pid <= 0)
        {
            ADD_FAILURE() << "could not start " << commandLine();
            return -1;
        }
        if (const auto ended = waitFor (limit))
            return *ended;
        ::kill (pid, SIGKILL);
        reap (0);
        drain();
        ADD_FAILURE() << commandLine() << " did not end within " << std::chrono::duration<double> (limit).count() << " s and was killed; it printed: " << printed;
        return *status;
    }

    const std::string& output() const { return printed; }
    long maxResidentKilobytes() const { return maxResident; }

    std::string commandLine() const
    {
        std::string line;
        for (const auto& word : options.command)
            line += (line.empty() ? "" : " ") + word;
        return line;
    }

private:
    void drain()
    {
        char buffer[4096];
        while (outputEnd >= 0)
        {
            const auto got = ::read (outputEnd, buffer, sizeof (buffer));
            if (got > 0)
                printed.append (buffer, static_cast<size_t> (got));
            else if (got < 0 && errno == EINTR)
                continue;
            else
            {
                if (got == 0) // every writer has closed it
                {
                    ::close (outputEnd);
                    outputEnd = -1;
                }
                return;
            }
        }
    }

    void reap (int flags)
    {
        int wait = 0;
        rusage usage {};
        pid_t got;
        while ((got = ::wait4 (pid, &wait, flags, &usage)) < 0 && errno == EINTR)
        {
        }
        if (got != pid)
            return;
        status = WIFEXITED (wait) ? WEXITSTATUS (wait) : 128 + WTERMSIG (wait);
        maxResident = usage.ru_maxrss;
    }

    Options options;
    pid_t pid = -1;
    int outputEnd = -1;
    std::optional<int> status;
    std::string printed;
    long maxResident = 0;
};

/** Runs a program to its end within the limit: its exit status and everything it printed. */
inline std::pair<int, std::string> run (Options options, milliseconds limit)
{
    Child child (std::move (options));
    const auto exitCode = child.finish (limit);
    return { exitCode, child.output() };
}
} // namespace TestProcess
