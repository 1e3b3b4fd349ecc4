/* SPDX-License-Identifier: GPL-3.0-or-later */
/* Preloaded into liftora-render to trade the C library's tanf between machines. glibc's tanf
 * rounds about one argument in a hundred a step apart on arm64 (its float kernel is compiled with
 * fused multiply-adds) and on x86-64 (separate multiplies and adds, the same on every x86-64 CPU):
 *   LIFTORA_TANF_LOG=FILE      appends each argument and result, as bit patterns, to FILE;
 *   LIFTORA_TANF_RESULTS=FILE  answers every argument found in such a file with its result there.
 * With x86-64's results an arm64 render must be the x86-64 file, byte for byte: then tanf is the
 * only difference between the two programs. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef struct
{
    uint32_t argument, result;
} Pair;

static FILE* logFile;
static Pair* results;
static size_t numResults;
static uint32_t lastLogged = 0xffffffffu; /* a NaN tanf is never asked for */

static int byArgument (const void* a, const void* b)
{
    const uint32_t x = ((const Pair*) a)->argument, y = ((const Pair*) b)->argument;
    return (x > y) - (x < y);
}

static void fail (const char* what, const char* path)
{
    fprintf (stderr, "tanf-results: %s %s\n", what, path);
    exit (70);
}

__attribute__ ((constructor)) static void start (void)
{
    const char* path = getenv ("LIFTORA_TANF_LOG");
    if (path && ! (logFile = fopen (path, "a")))
        fail ("cannot append to", path);

    if ((path = getenv ("LIFTORA_TANF_RESULTS")))
    {
        FILE* file = fopen (path, "r");
        if (! file)
            fail ("cannot read", path);
        size_t room = 1024;
        results = malloc (room * sizeof (Pair));
        unsigned argument, result;
        while (results && fscanf (file, "%x %x", &argument, &result) == 2)
        {
            if (numResults == room)
                results = realloc (results, (room *= 2) * sizeof (Pair));
            if (results)
                results[numResults++] = (Pair) { argument, result };
        }
        fclose (file);
        if (! results)
            fail ("out of memory for", path);
        qsort (results, numResults, sizeof (Pair), byArgument);
    }
}

__attribute__ ((destructor)) static void finish (void)
{
    if (logFile)
        fclose (logFile);
}

float tanf (float x)
{
    static float (*libraryTanf) (float);
    if (! libraryTanf)
        libraryTanf = (float (*) (float)) dlsym (RTLD_NEXT, "tanf");

    float y = libraryTanf (x);
    uint32_t argument, result;
    memcpy (&argument, &x, 4);
    memcpy (&result, &y, 4);

    const Pair key = { argument, 0 };
    const Pair* found = results ? bsearch (&key, results, numResults, sizeof (Pair), byArgument) : NULL;
    if (found)
        memcpy (&y, &found->result, 4);

    /* Along a sweep in small blocks the same argument comes many times in a row. */
    if (logFile && argument != lastLogged)
    {
        fprintf (logFile, "%08x %08x\n", (unsigned) argument, (unsigned) result);
        lastLogged = argument;
    }
    return y;
}
