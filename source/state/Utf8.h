// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Well-formed UTF-8, the one definition the plug-in's state reader and the renderer's text both
// use: shortest forms only, no surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace Utf8
{
struct Sequence
{
    std::uint32_t codePoint;
    std::size_t length; // in bytes, 1 to 4
};

/** The sequence the bytes start with; nothing when it is malformed or cut short. */
inline std::optional<Sequence> decode (const unsigned char* bytes, std::size_t size)
{
    if (size == 0)
        return std::nullopt;

    const auto lead = bytes[0];
    if (lead < 0x80)
        return Sequence { lead, 1 };

    // Continuation bytes, and the smallest code point that needs them (anything smaller is an overlong form).
    const auto extra = (lead & 0xe0) == 0xc0 ? std::size_t { 1 } : (lead & 0xf0) == 0xe0 ? std::size_t { 2 }
                                                                : (lead & 0xf8) == 0xf0   ? std::size_t { 3 }
                                                                                          : std::size_t { 0 };
    if (extra == 0 || extra >= size)
        return std::nullopt;

    constexpr std::uint32_t smallest[] = { 0, 0x80, 0x800, 0x10000 };
    auto codePoint = static_cast<std::uint32_t> (lead & (0x7f >> (extra + 1)));
    for (std::size_t k = 1; k <= extra; ++k)
    {
        if ((bytes[k] & 0xc0) != 0x80)
            return std::nullopt;
        codePoint = (codePoint << 6) | (bytes[k] & 0x3fu);
    }

    if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return std::nullopt;
    return Sequence { codePoint, extra + 1 };
}

inline bool isWellFormed (const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size;)
    {
        const auto sequence = decode (bytes + i, size - i);
        if (! sequence)
            return false;
        i += sequence->length;
    }
    return true;
}
} // namespace Utf8
