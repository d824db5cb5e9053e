// The costliest level within the library's limits, and a child process with
// its address space capped, for the tests that hold a load, a check and a
// print to 1 GiB.
//
// What a load holds at its peak is the plain stream and the tree built from
// it. Per byte of plain stream, nothing costs more than many tiny data chunks
// (an item and a data block for 13 bytes of stream), and the rest of the
// stream in one data chunk is copied whole into its item. So the level is the
// root, RIF_MAX_CHUNKS - 2 chunks of one byte and one chunk that fills the
// plain stream up to RIF_MAX_PLAIN_SIZE. Zero bytes throughout keep the
// container far below RIF_MAX_FILE_SIZE.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "chunkfile/tessera.h"

namespace gearloft::testing {

inline constexpr std::uint64_t kLevelMemoryCap = std::uint64_t{1} << 30;

// Whether the build has a sanitizer, which reserves terabytes of address
// space for its shadow memory and cannot run under an address-space cap.
inline constexpr bool kSanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// The plain stream of the costliest level.
inline std::vector<unsigned char> LargestPlainStream() {
    std::vector<unsigned char> plain(RIF_MAX_PLAIN_SIZE, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            plain[at + i] = static_cast<unsigned char>(value >> (8 * i));
        }
    };
    std::memcpy(plain.data(), "REBINFF2", 8);
    put32(8, RIF_MAX_PLAIN_SIZE);
    std::size_t at = 12;
    for (std::uint32_t i = 0; i < RIF_MAX_CHUNKS - 2; ++i, at += 13) {
        put32(at + 8, 13);  // a name of eight zero bytes (data), one byte of payload
    }
    put32(at + 8, static_cast<std::uint32_t>(RIF_MAX_PLAIN_SIZE - at));
    return plain;
}

// Its container, as SaveRifFile would write it.
inline std::vector<unsigned char> LargestContainer() {
    const std::vector<unsigned char> plain = LargestPlainStream();
    std::uint32_t length = 0;
    void* container = CompressRif(plain.data(), static_cast<std::uint32_t>(plain.size()), &length);
    std::vector<unsigned char> bytes;
    if (container != nullptr) {
        const auto* begin = static_cast<const unsigned char*>(container);
        bytes.assign(begin, begin + length);
    }
    ReleaseBuffer(container);
    return bytes;
}

// Runs body in a child process whose address space is capped at cap bytes;
// the child's exit status, or -1 when it did not exit (a crash, an abort).
template <typename Body>
int RunCapped(std::uint64_t cap, Body body) {
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(98);
        }
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace gearloft::testing
