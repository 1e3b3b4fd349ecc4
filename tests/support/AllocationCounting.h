// SPDX-License-Identifier: GPL-3.0-or-later
// Counts heap allocations made by the thread under test. The C allocator is replaced for the whole
// executable that includes this (glibc forwards to its own implementation), which also catches
// JUCE's HeapBlock and every operator new, since libstdc++'s operator new calls malloc. Include it
// in one file of a program of its own: sanitizers bring their own allocator.
#pragma once

#include <cstdlib>

#if defined(__GLIBC__)
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void __libc_free (void*);

namespace
{
thread_local bool counting = false;
thread_local long allocations = 0;

void noteAllocation() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C" void* malloc (size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* pointer, size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

extern "C" void free (void* pointer) noexcept
{
    __libc_free (pointer);
}

namespace
{
constexpr bool canCount = true;

template <typename Function>
long allocationsDuring (Function&& function)
{
    allocations = 0;
    counting = true;
    function();
    counting = false;
    return allocations;
}
} // namespace
#else
namespace
{
constexpr bool canCount = false;

template <typename Function>
long allocationsDuring (Function&& function)
{
    function();
    return 0;
}
} // namespace
#endif
