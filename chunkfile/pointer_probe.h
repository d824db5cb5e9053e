// Whether a caller's pointer may be used for the bytes an operation needs.
//
// On Windows these are the system's own probes (IsBadReadPtr and
// IsBadWritePtr): a record or a buffer that runs into memory which is not
// there, or may not be written, is refused as a bad argument instead of
// faulting inside the library. Other systems have no such probe; there only a
// null pointer is refused. A size of 0 asks nothing of the memory.
#pragma once

#include <cstddef>

namespace tessera::os {

bool Readable(const void* pointer, std::size_t size);
bool Writable(void* pointer, std::size_t size);

}  // namespace tessera::os
