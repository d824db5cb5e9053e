// No system here offers a probe that is safe to call on a pointer of unknown
// origin: only null is refused.
#include "chunkfile/pointer_probe.h"

namespace tessera::os {

bool Readable(const void* pointer, std::size_t /*size*/) {
    return pointer != nullptr;
}

bool Writable(void* pointer, std::size_t /*size*/) {
    return pointer != nullptr;
}

}  // namespace tessera::os
