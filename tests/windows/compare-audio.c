// SPDX-License-Identifier: GPL-3.0-or-later
/* Compares the samples of two WAV files written by liftora-render (16 or 24-bit PCM, 32-bit
 * float): prints how many differ, by how much at most and where the first is (counted in
 * samples of all channels, interleaved, from the start of the data), and exits 1 when they differ by more
 * than LIMIT dBFS or their formats or lengths differ.
 *   compare-audio A.wav B.wav LIMIT_DBFS */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned char* readData (const char* path, unsigned* bits, unsigned* size)
{
    FILE* file = fopen (path, "rb");
    if (! file) return NULL;
    unsigned char header[12], chunk[8], format[16];
    unsigned char* data = NULL;
    *bits = 0;
    if (fread (header, 1, 12, file) == 12 && memcmp (header, "RIFF", 4) == 0 && memcmp (header + 8, "WAVE", 4) == 0)
        while (fread (chunk, 1, 8, file) == 8)
        {
            const unsigned length = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | (unsigned) chunk[7] << 24;
            if (memcmp (chunk, "fmt ", 4) == 0 && length >= 16 && fread (format, 1, 16, file) == 16)
            {
                *bits = format[14] | format[15] << 8;
                fseek (file, (long) (length - 16 + (length & 1)), SEEK_CUR);
            }
            else if (memcmp (chunk, "data", 4) == 0)
            {
                data = malloc (length ? length : 1);
                *size = (unsigned) fread (data, 1, length, file);
                break;
            }
            else
                fseek (file, (long) (length + (length & 1)), SEEK_CUR);
        }
    fclose (file);
    return data;
}

static double sample (const unsigned char* p, unsigned bits)
{
    if (bits == 16) return (int16_t) (p[0] | p[1] << 8) / 32768.0;
    if (bits == 24) return ((int32_t) ((uint32_t) p[0] << 8 | (uint32_t) p[1] << 16 | (uint32_t) p[2] << 24) >> 8) / 8388608.0;
    float value;
    memcpy (&value, p, 4);
    return value;
}

int main (int argc, char** argv)
{
    if (argc != 4) return 2;
    unsigned bitsA, bitsB, sizeA = 0, sizeB = 0;
    unsigned char* a = readData (argv[1], &bitsA, &sizeA);
    unsigned char* b = readData (argv[2], &bitsB, &sizeB);
    if (! a || ! b || bitsA != bitsB || sizeA != sizeB || (bitsA != 16 && bitsA != 24 && bitsA != 32))
    {
        printf ("not the same format and length\n");
        return 1;
    }
    const unsigned step = bitsA / 8;
    unsigned long differing = 0, first = 0;
    double largest = 0.0;
    for (unsigned i = 0; i + step <= sizeA; i += step)
    {
        const double difference = fabs (sample (a + i, bitsA) - sample (b + i, bitsA));
        if (difference > 0.0 && differing++ == 0) first = i / step;
        if (difference > largest) largest = difference;
    }
    const double limit = pow (10.0, atof (argv[3]) / 20.0);
    printf ("%lu of %u samples differ, by at most %.1f dBFS", differing, sizeA / step, largest > 0.0 ? 20.0 * log10 (largest) : -INFINITY);
    if (differing > 0) printf (", the first at sample %lu", first);
    printf ("\n");
    return largest <= limit ? 0 : 1;
}
