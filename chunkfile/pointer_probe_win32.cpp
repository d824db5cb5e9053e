// The system's probes of a caller's memory.
#include <windows.h>

#include "chunkfile/pointer_probe.h"

namespace tessera::os {

bool Readable(const void* pointer, std::size_t size) {
    return pointer != nullptr && (size == 0 || IsBadReadPtr(pointer, size) == 0);
}

bool Writable(void* pointer, std::size_t size) {
    return pointer != nullptr && (size == 0 || IsBadWritePtr(pointer, size) == 0);
}

}  // namespace tessera::os
