// The readers of the game managers' files: Steam's key-value text and the
// YAML that Lutris and Bottles write. The input's first byte chooses the
// reader, the rest is the file. Whatever a reader accepts stays within its
// bounds, and written out again in the reader's own syntax reads back the
// same.
#include "app/manager_files.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using gearloft::ManagerEntries;
using gearloft::ManagerEntry;

constexpr std::size_t kMaxInput = 64 * 1024;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void RequireBounds(const ManagerEntries& entries, int depth) {
    Require(entries.size() <= gearloft::kMaxManagerFileEntries);
    for (const ManagerEntry& entry : entries) {
        Require(!entry.keys.isEmpty() && entry.keys.size() <= depth);
    }
}

// A quoted token: backslash and quote escaped, everything else as it is.
QByteArray SteamQuoted(const QString& text) {
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

QByteArray YamlQuoted(const QString& text) {
    QByteArray out = "\"";
    for (const char c : text.toUtf8()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            out += "\\x" + QByteArray::number(byte, 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Each entry as a chain of its own blocks: the readers keep the leaves in
// file order whatever blocks they sit in.
QByteArray WriteSteam(const ManagerEntries& entries) {
    QByteArray out;
    for (const ManagerEntry& entry : entries) {
        for (qsizetype i = 0; i + 1 < entry.keys.size(); ++i) {
            out += SteamQuoted(entry.keys[i]) + " {\n";
        }
        out += SteamQuoted(entry.keys.last()) + ' ' + SteamQuoted(entry.value) + '\n';
        out += QByteArray("}\n").repeated(entry.keys.size() - 1);
    }
    return out;
}

QByteArray WriteYaml(const ManagerEntries& entries) {
    QByteArray out;
    for (const ManagerEntry& entry : entries) {
        for (qsizetype i = 0; i < entry.keys.size(); ++i) {
            out += QByteArray(i * 2, ' ') + YamlQuoted(entry.keys[i]) + ':';
            out +=
                i + 1 < entry.keys.size() ? QByteArray("\n") : ' ' + YamlQuoted(entry.value) + '\n';
        }
    }
    return out;
}

bool Same(const ManagerEntries& a, const ManagerEntries& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].keys != b[i].keys || a[i].value != b[i].value) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    const QByteArray text(reinterpret_cast<const char*>(data) + 1,
                          static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        const std::optional<ManagerEntries> entries = gearloft::ParseSteamKeyValues(text);
        if (entries) {
            RequireBounds(*entries, gearloft::kMaxManagerFileDepth + 1);
            const std::optional<ManagerEntries> again =
                gearloft::ParseSteamKeyValues(WriteSteam(*entries));
            Require(again && Same(*entries, *again));
        }
    } else {
        const std::optional<ManagerEntries> entries = gearloft::ParseSimpleYaml(text);
        if (entries) {
            RequireBounds(*entries, gearloft::kMaxManagerFileDepth + 1);
            const std::optional<ManagerEntries> again =
                gearloft::ParseSimpleYaml(WriteYaml(*entries));
            Require(again && Same(*entries, *again));
        }
    }
    return 0;
}
