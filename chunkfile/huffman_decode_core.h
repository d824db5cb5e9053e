// What the Huffman decoder's two files share: the sequential decoder
// (huffman_decode.cpp, which also builds the tables and reads the container)
// and the interleaved lanes (huffman_lanes.cpp). Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "chunkfile/container_format.h"

namespace tessera::decode {

constexpr unsigned kMaxLength = kMaxCodeLength;
constexpr unsigned kTableSize = 1u << kMaxLength;
constexpr unsigned kTableMask = kTableSize - 1;

// One entry of the main table: the bits its codes use in bits 0 to 5 (so
// that the entry itself is the shift count), their number in bits 6 to 8,
// and up to six symbols in bytes 2 to 7.
constexpr unsigned kMaxSymbolsPerEntry = 6;
constexpr unsigned kCountShift = 6;
constexpr unsigned kSymbolShift = 16;
// Look-ups per refill: each uses at most 11 of the 56 bits a refill leaves.
constexpr unsigned kLookupsPerRefill = 5;
// Output the fast loop may need per refill: stores of eight bytes at up to
// six symbols per look-up.
constexpr std::size_t kOutputMargin = kLookupsPerRefill * kMaxSymbolsPerEntry + 8;

// single[w] for the next 11 bits w: the symbol in bits 0 to 7 and its code
// length in bits 8 to 11, or 0 where no code matches.
struct Tables {
    std::uint16_t single[kTableSize];
    std::uint64_t multi[kTableSize];
    // The most entries of `single` that codes of one length fill.
    std::uint32_t widestLength = 0;
};

// The outcome of decoding a stream, sequentially or in lanes.
enum class Outcome {
    kDecoded,
    kUsedUp,   // the stream ended first: null, no message
    kCorrupt,  // 11 bits without a symbol
};

// The next min(11, remaining) bits at bit position, zero above the end.
inline unsigned PeekBits(const std::uint8_t* stream, std::size_t streamBytes,
                         std::uint64_t position) {
    const std::size_t first = static_cast<std::size_t>(position / 8);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 3 && first + i < streamBytes; ++i) {
        bits |= std::uint32_t{stream[first + i]} << (8 * i);
    }
    return (bits >> (position % 8)) & kTableMask;
}

// Decodes symbol by symbol from bit position, bounded by the stream's end,
// until limit symbols are out (stored from out unless out is null). Gives
// the same outcome as the one-bit walk: a code needs all of its bits inside
// the stream, and "no symbol" is only decided on 11 real bits.
Outcome DecodeExact(const std::uint16_t* single, const std::uint8_t* stream,
                    std::size_t streamBytes, std::uint64_t position, std::uint8_t* out,
                    std::uint64_t limit);

// Decodes the stream in two or three interleaved lanes where it is long
// enough for them to pay; false where they do not apply or cannot prove
// their result, and the sequential decoder must decide. On true, outcome is
// what the sequential decoder gives.
bool TryLanes(const Tables& tables, const std::uint8_t* stream, std::size_t streamBytes,
              std::uint8_t* out, std::size_t plainSize, Outcome& outcome);

}  // namespace tessera::decode
