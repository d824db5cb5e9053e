// File calls on POSIX systems for reading a level whole. Opening a file (the
// walk of its links) and replacing one are file_replace_posix.cpp's, shared
// with the program and the tools.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "chunkfile/file_system.h"

namespace tessera::os {
namespace {

int Descriptor(File file) {
    return static_cast<int>(file);
}

}  // namespace

bool SizeOf(File file, std::uint64_t* size) {
    struct stat info;
    if (fstat(Descriptor(file), &info) != 0 || info.st_size < 0) {
        return false;
    }
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

std::ptrdiff_t ReadSome(File file, void* data, std::size_t size) {
    for (;;) {
        const ssize_t got = read(Descriptor(file), data, size);
        if (got >= 0 || errno != EINTR) {
            return got < 0 ? -1 : got;
        }
    }
}

bool Close(File file) {
    return close(Descriptor(file)) == 0;
}

}  // namespace tessera::os
