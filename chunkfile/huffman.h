// Huffman coding of a plain stream into the compressed container and back
// (container_format.h has the layout).
#pragma once

#include <cstddef>
#include <cstdint>

#include "chunkfile/container_format.h"

namespace tessera {

// Codes size bytes of data into a new container from the library heap and
// stores its length through outSize (when given). Null for null data or size
// 0 (outSize untouched) and on allocation failure (outSize 0). The same input
// always gives the same bytes.
void* CompressContainer(const void* data, std::uint32_t size, std::uint32_t* outSize);

// Decodes the container at container, of which available bytes are readable
// (SIZE_MAX when the caller trusts the header), into a new buffer from the
// library heap: the plain bytes followed by four zero bytes; stores the plain
// length through outSize (when given).
//
// Null, outSize untouched and no message: fewer than 316 bytes, wrong magic,
// a stream or plain size of 0, or a stream that runs past available.
// Null, outSize 0: a header whose counts make no code (one or two messages),
// a code that matches no symbol ("ERROR: Input data is corrupt!"), a stream
// that ends before the plain size is reached, or allocation failure (no
// message). Never reads past 316 + dwStreamSize.
//
// fault, when given, receives the reason for a null result, so that a caller
// that loads a level or a tool that checks one can say what was wrong.
enum class ContainerRefusal {
    kNone,      // decoded
    kCutShort,  // fewer than 316 bytes, or a stream that runs past available
    kNoMagic,   // not "REBCRIF1"
    kNoSize,    // a stream or plain size of 0
    kBadTable,  // the counts make no code: the messages were sent
    kCorrupt,   // a code matches no symbol: the message was sent
    kUsedUp,    // the stream ends before the plain size is reached
    kNoMemory,  // the plain buffer cannot be had
};
struct ContainerFault {
    ContainerRefusal why = ContainerRefusal::kNone;
    // kBadTable: the first length (1 to 11) whose count is above the codes
    // still free at it, that count and the codes free; or length 0 when the
    // counts end with only `coded` of the 256 byte values given a code.
    unsigned length = 0;
    std::uint32_t count = 0;
    std::uint32_t free = 0;
    unsigned coded = 0;
};
void* DecompressContainer(const void* container, std::size_t available, std::uint32_t* outSize,
                          ContainerFault* fault = nullptr);

// Streams of at least this many bytes are decoded in interleaved lanes, two
// or, for longer streams, three (the result is the same either way). Tests
// lower it to reach the lane paths with small inputs, or raise it to
// SIZE_MAX to decode sequentially.
constexpr std::size_t kDefaultLaneThreshold = 16 * 1024;
void SetLaneThreshold(std::size_t streamBytes);
// Test hook: the number of lanes, 2 or 3, for every stream the threshold
// lets through; 0 (or any other number) chooses by the stream's size.
void SetLaneCount(unsigned lanes);

}  // namespace tessera
