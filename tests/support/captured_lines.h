// Collects every diagnostic line the library sends while it lives, so a test
// can assert the exact lines of an operation.
#pragma once

#include <string>
#include <vector>

#include "chunkfile/diagnostics.h"

namespace tessera_test {

class CapturedLines {
public:
    CapturedLines() { m_previous = tessera::SetDiagnosticHook(&Collect, this); }
    ~CapturedLines() { tessera::SetDiagnosticHook(m_previous, nullptr); }
    CapturedLines(const CapturedLines&) = delete;
    CapturedLines& operator=(const CapturedLines&) = delete;

    const std::vector<std::string>& lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

private:
    static void Collect(const char* message, void* context) {
        static_cast<CapturedLines*>(context)->m_lines.emplace_back(message);
    }
    tessera::DiagnosticHook m_previous = nullptr;
    std::vector<std::string> m_lines;
};

}  // namespace tessera_test
