// The compressed container's layout: a 316-byte header and a Huffman-coded
// bit stream. The encoder, the decoder, the file entry points and the tools
// all read and write it through these names.
//
// Header, all integers unsigned 32-bit little-endian:
//   0   magic "REBCRIF1"
//   8   dwStreamSize  bytes of coded stream after the header (whole 32-bit words)
//   12  dwPlainSize   bytes of plain data
//   16  11 counts     codes of length 1 to 11
//   60  256 bytes     the byte values; the one at 315 - n owns the n-th canonical code
//   316 the stream    codes most significant bit first, packed from bit 0 of each byte
//
// Every byte value has a code, and one code more than that (the last and
// longest) is reserved: the compressor never writes it, and the decoder treats
// it as data without a symbol, that is as corrupt input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessera {

inline constexpr char kContainerMagic[8] = {'R', 'E', 'B', 'C', 'R', 'I', 'F', '1'};
inline constexpr std::size_t kContainerMagicLength = sizeof kContainerMagic;

inline constexpr std::size_t kStreamSizeOffset = 8;
inline constexpr std::size_t kPlainSizeOffset = 12;
inline constexpr std::size_t kCountsOffset = 16;
inline constexpr std::size_t kOrderOffset = 60;
inline constexpr std::size_t kContainerHeaderSize = 316;

// The longest code, and the number of byte values that each get one.
inline constexpr unsigned kMaxCodeLength = 11;
inline constexpr unsigned kSymbols = 256;

static_assert(kCountsOffset + 4 * kMaxCodeLength == kOrderOffset);
static_assert(kOrderOffset + kSymbols == kContainerHeaderSize);

// Where the count of codes of a length (1 to 11) lies in the header.
constexpr std::size_t CountOffset(unsigned length) {
    return kCountsOffset + 4 * (length - 1);
}

// A code of length bits as the stream holds it: its most significant bit in
// bit 0, since the stream is filled from the least significant bit up.
constexpr std::uint32_t ReverseCode(std::uint32_t code, unsigned length) {
    std::uint32_t reversed = 0;
    for (unsigned bit = 0; bit < length; ++bit) {
        reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
    }
    return reversed;
}

}  // namespace tessera
