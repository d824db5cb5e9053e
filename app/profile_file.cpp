#include "app/profile_file.h"

#include "app/debug_output.h"
#include "app/regular_file.h"
#include "chunkfile/file_replace.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gearloft {

// An empty key or value is stored as absent (an empty QByteArray). A comment
// line is an entry without key whose value is the whole line.
struct ProfileFile::Entry {
    QByteArray key;
    QByteArray value;
};

struct ProfileFile::Section {
    QByteArray name;
    std::vector<Entry> entries;
    // A comment line in place of a header: the name is the whole line.
    bool comment = false;
    // A blank line follows the section: as read, or for a new section.
    bool blankAfter = true;
};

namespace {

constexpr std::size_t kStreamBufferSize = 65536;

bool SameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the decimal number at the start of text; a value beyond the range of
// int saturates instead of wrapping.
int LeadingInt(const QByteArray& text) {
    qsizetype i = 0;
    const bool negative = !text.isEmpty() && text[0] == '-';
    if (negative) {
        ++i;
    }
    long long magnitude = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            magnitude = static_cast<long long>(INT_MAX) + 1;
        }
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return static_cast<int>(value);
}

// The low 8 bits of the decimal number at the start of text.
std::uint32_t LeadingByte(const QByteArray& text) {
    std::uint32_t value = 0;
    for (qsizetype i = 0; i < text.size() && IsDigit(text[i]); ++i) {
        value = (value * 10 + static_cast<std::uint32_t>(text[i] - '0')) & 0xFF;
    }
    return value;
}

void SaveLine(const char* line) {
    DebugOutput(line);
}

}  // namespace

void SetUnnamedProfileTemporaryFiles(bool allowed) {
    tessera::replace::SetUnnamedTemporaryFiles(allowed);
}

ProfileFile::ProfileFile(const QString& path) : m_path(path) {}

ProfileFile::~ProfileFile() = default;

bool ProfileFile::Load(const QString& path) {
    m_sections.clear();
    m_readError.clear();
    m_identity = tessera::replace::Identity{};
    if (!path.isEmpty()) {
        m_path = path;
    }
    if (m_path.isEmpty()) {
        return false;
    }

    QString why;
    const int fd = OpenRegularFile(m_path, kMaxFileSize, &why, &m_identity);
    if (fd < 0) {
        if (errno != ENOENT) {
            m_readError = why;
        }
        return false;
    }
    std::FILE* stream = ::fdopen(fd, "rb");
    if (stream == nullptr) {
        m_readError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    if (std::setvbuf(stream, nullptr, _IOFBF, kStreamBufferSize) != 0) {
        DebugOutput("WARNING: failed to set buffer for input stream!\n");
    }

    // Lines are read whole, however long they are, so that a long value comes
    // back as it was written rather than broken into several entries.
    char* line = nullptr;
    std::size_t capacity = 0;
    Section* current = nullptr;
    bool ok = true;
    qint64 total = 0;
    for (;;) {
        errno = 0;
        const ssize_t length = ::getline(&line, &capacity, stream);
        // A file that grows while it is read is held to the same limit.
        total += length > 0 ? length : 0;
        if (total > kMaxFileSize) {
            m_readError = QStringLiteral("it grew past the %1 such a file may have")
                              .arg(SizeText(kMaxFileSize));
            m_sections.clear();
            ok = false;
            break;
        }
        if (length < 0) {
            if (std::ferror(stream)) {
                if (errno == ENOMEM) {
                    DebugOutput("WARNING: failed to allocate input buffer!\n");
                }
                m_readError = QString::fromLocal8Bit(std::strerror(errno != 0 ? errno : EIO));
                ok = false;
            }
            break;
        }
        AddLine(QByteArray(line, length), &current);
    }
    std::free(line);
    std::fclose(stream);
    return ok;
}

void ProfileFile::AddLine(QByteArray text, Section** current) {
    // Carriage returns at the end belong to the line break: a value that
    // kept one would lose it when written back.
    if (text.endsWith('\n')) {
        text.chop(1);
    }
    while (text.endsWith('\r')) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        if (*current != nullptr) {
            (*current)->blankAfter = true;
        }
        return;
    }

    if (text[0] == '[') {
        const qsizetype close = text.indexOf(']');
        if (close < 0) {
            return;
        }
        auto section = std::make_unique<Section>();
        section->name = text.mid(1, close - 1);
        section->blankAfter = false;
        *current = section.get();
        m_sections.push_back(std::move(section));
    } else if (text[0] == ';') {
        if (*current != nullptr) {
            (*current)->entries.push_back({QByteArray(), text});
        } else {
            // A comment before the first section names a section of its
            // own, which is written back as the comment line.
            auto section = std::make_unique<Section>();
            section->name = text;
            section->comment = true;
            section->blankAfter = false;
            *current = section.get();
            m_sections.push_back(std::move(section));
        }
    } else if (*current == nullptr) {
        return;
    } else if (const qsizetype equals = text.indexOf('='); equals >= 0) {
        if (text.size() == 1) {
            return;
        }
        if (equals == 0) {
            // A value without a key is never read; it is kept as the line it
            // is, since written as a bare value it would read back as a key.
            (*current)->entries.push_back({QByteArray(), text});
            return;
        }
        (*current)->entries.push_back({text.left(equals), text.mid(equals + 1)});
    } else {
        (*current)->entries.push_back({text, QByteArray()});
    }
}

void ProfileFile::LoadBytes(const QByteArray& bytes) {
    m_sections.clear();
    m_readError.clear();
    Section* current = nullptr;
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        AddLine(bytes.mid(start, next - start), &current);
        start = next;
    }
}

bool ProfileFile::Save(const QString& path) {
    if (!path.isEmpty() && path != m_path) {
        m_path = path;
        m_identity = tessera::replace::Identity{};  // not the file that was read
    }
    if (m_path.isEmpty()) {
        return false;
    }

    const QByteArray bytes = ToBytes();
    // Never more than a reader takes back.
    if (bytes.size() > kMaxFileSize) {
        const QLocale english(QLocale::English);
        m_saveError = QStringLiteral(
                          "the settings would be %1 bytes, more than the %2 bytes "
                          "such a file may have")
                          .arg(english.toString(bytes.size()), english.toString(kMaxFileSize));
        DebugOutput(("ERROR: cannot save '" + QFile::encodeName(m_path) +
                     "': " + m_saveError.toLocal8Bit() + "\n")
                        .constData());
        return false;
    }
    // One replacement for every file the program writes (see
    // chunkfile/file_replace.h). A settings file reached through links stays
    // so, the file at the end of them is replaced; a link planted since the
    // load is refused, while the file's bytes may have been changed by
    // another copy of the program (the last save wins).
    tessera::replace::Outcome outcome;
    const bool saved =
        tessera::replace::Replace(QFile::encodeName(m_path).constData(), bytes.constData(),
                                  static_cast<std::size_t>(bytes.size()), &m_identity,
                                  tessera::replace::Check::kLinksOnly, &outcome, SaveLine);
    m_saveError =
        saved ? QString() : QString::fromUtf8(tessera::replace::FailureText(outcome.failure));
    return saved;
}

bool ProfileFile::WriteTo(const std::function<bool(const QByteArray&)>& write) const {
    for (const auto& section : m_sections) {
        bool ok = section->comment ? write(section->name) && write("\n")
                                   : write("[") && write(section->name) && write("]\n");
        for (const Entry& entry : section->entries) {
            if (!entry.key.isEmpty()) {
                ok = ok && write(entry.key) && write("=");
            }
            ok = ok && write(entry.value) && write("\n");
        }
        // Blank lines only where the file had them: what is read back and
        // written again never grows.
        if (!(ok && (!section->blankAfter || write("\n")))) {
            return false;
        }
    }
    return true;
}

QByteArray ProfileFile::ToBytes() const {
    QByteArray bytes;
    WriteTo([&bytes](const QByteArray& piece) {
        bytes += piece;
        return true;
    });
    return bytes;
}

QByteArray ProfileFile::GetString(const QByteArray& section, const QByteArray& key,
                                  const QByteArray& defaultValue) const {
    for (const auto& s : m_sections) {
        if (!SameName(s->name, section)) {
            continue;
        }
        for (const Entry& entry : s->entries) {
            if (!entry.key.isEmpty() && SameName(entry.key, key)) {
                return entry.value.isEmpty() ? defaultValue : entry.value;
            }
        }
        return defaultValue;
    }
    return defaultValue;
}

bool ProfileFile::HasKey(const QByteArray& section, const QByteArray& key) const {
    for (const auto& s : m_sections) {
        if (!SameName(s->name, section)) {
            continue;
        }
        for (const Entry& entry : s->entries) {
            if (!entry.key.isEmpty() && SameName(entry.key, key)) {
                return true;
            }
        }
        return false;
    }
    return false;
}

int ProfileFile::GetInt(const QByteArray& section, const QByteArray& key, int defaultValue) const {
    const QByteArray value = GetString(section, key, QByteArray());
    if (value.isEmpty() || !(IsDigit(value[0]) || value[0] == '-')) {
        return defaultValue;
    }
    return LeadingInt(value);
}

std::uint32_t ProfileFile::GetColor(const QByteArray& section, const QByteArray& key,
                                    std::uint32_t defaultColor) const {
    const QByteArray value = GetString(section, key, QByteArray());
    if (value.isEmpty()) {
        return defaultColor;
    }
    const QList<QByteArray> parts = value.split(',');
    std::uint32_t color = 0;
    for (int i = 0; i < 3; ++i) {
        const int shift = 8 * i;
        std::uint32_t component = (defaultColor >> shift) & 0xFF;
        if (i < parts.size() && !parts[i].isEmpty() && IsDigit(parts[i][0])) {
            component = LeadingByte(parts[i]);
        }
        color |= component << shift;
    }
    return color;
}

bool ProfileFile::SetString(const QByteArray& section, const QByteArray& key,
                            const QByteArray& value) {
    if (section.isEmpty()) {
        return false;
    }
    // Texts that would read back as something else are refused: a line break
    // would start a new line, a "]" would end the header early, an "=" in a
    // key would split it differently, and a key that starts with "[" or ";"
    // would read back as a header or a comment.
    const auto hasLineBreak = [](const QByteArray& text) {
        return text.contains('\n') || text.contains('\r');
    };
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value) ||
        (!section.startsWith(';') && section.contains(']')) || key.contains('=') ||
        key.startsWith('[') || key.startsWith(';')) {
        return false;
    }
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
        Section& s = **it;
        if (!SameName(s.name, section)) {
            continue;
        }
        if (key.isEmpty()) {
            m_sections.erase(it);
            return true;
        }
        for (auto e = s.entries.begin(); e != s.entries.end(); ++e) {
            if (e->key.isEmpty() || !SameName(e->key, key)) {
                continue;
            }
            if (value.isNull()) {
                s.entries.erase(e);
            } else {
                e->value = value;
            }
            return true;
        }
        if (!value.isNull()) {
            s.entries.push_back({key, value});
        }
        return true;
    }
    if (key.isEmpty() && value.isNull()) {
        return true;
    }
    auto s = std::make_unique<Section>();
    s->name = section;
    s->comment = section.startsWith(';');
    s->entries.push_back({key, value});
    m_sections.push_back(std::move(s));
    return true;
}

bool ProfileFile::SetInt(const QByteArray& section, const QByteArray& key, int value) {
    return SetString(section, key, QByteArray::number(value));
}

}  // namespace gearloft
