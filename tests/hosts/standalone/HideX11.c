// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into a program, makes it look as if libX11 were not installed: every dlopen of it
// fails, as on a system without the package.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <string.h>

void* dlopen (const char* file, int mode)
{
    static void* (*system_dlopen) (const char*, int);
    if (file != NULL && strstr (file, "libX11.so") != NULL)
        return NULL;
    if (system_dlopen == NULL)
        system_dlopen = (void* (*) (const char*, int)) dlsym (RTLD_NEXT, "dlopen");
    return system_dlopen (file, mode);
}
