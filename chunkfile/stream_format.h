// The plain chunk stream's layout. A chunk is an 8-byte identifier, a 32-bit
// little-endian size that counts the 12-byte header, and a payload; a stream
// is one root chunk "REBINFF2". The library's reader and writer and the tools
// read and write it through these names.
#pragma once

#include <cstddef>

namespace tessera {

// Width of a chunk identifier, of its size field, and of the whole header.
inline constexpr std::size_t kNameLength = 8;
inline constexpr std::size_t kSizeLength = 4;
inline constexpr std::size_t kHeaderLength = kNameLength + kSizeLength;

// The identifier of every stream's root chunk.
inline constexpr char kRootIdentifier[kNameLength] = {'R', 'E', 'B', 'I', 'N', 'F', 'F', '2'};

}  // namespace tessera
