// A lock for the library's few short critical sections: a spin on an atomic
// flag, since they are rare and brief, and the library builds with
// toolchains whose standard library has no std::mutex.
#pragma once

#include <atomic>

namespace tessera {

// Holds the flag for the life of the guard.
class SpinLock {
public:
    explicit SpinLock(std::atomic_flag& flag) : m_flag(flag) {
        while (m_flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinLock() { m_flag.clear(std::memory_order_release); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

private:
    std::atomic_flag& m_flag;
};

}  // namespace tessera
