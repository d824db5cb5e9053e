#include "app/profile_text.h"

#include <QList>

#include <climits>

namespace gearloft {

namespace {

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

}  // namespace

// ---------------------------------------------------------------------------
// Reading and writing the text

void ProfileText::Clear() {
    m_sections.clear();
}

void ProfileText::AddLine(QByteArray text) {
    // Lines belong to the section read last.
    Section* current = m_sections.empty() ? nullptr : &m_sections.back();
    // Carriage returns at the end belong to the line break: a value that
    // kept one would lose it when written back.
    if (text.endsWith('\n')) {
        text.chop(1);
    }
    while (text.endsWith('\r')) {
        text.chop(1);
    }
    if (text.isEmpty()) {
        if (current != nullptr) {
            current->blankAfter = true;
        }
        return;
    }

    if (text[0] == '[') {
        const qsizetype close = text.indexOf(']');
        if (close < 0) {
            return;
        }
        Section section;
        section.name = text.mid(1, close - 1);
        section.blankAfter = false;
        m_sections.push_back(std::move(section));
    } else if (text[0] == ';') {
        if (current != nullptr) {
            current->entries.push_back({QByteArray(), text});
        } else {
            // A comment before the first section names a section of its
            // own, which is written back as the comment line.
            Section section;
            section.name = text;
            section.comment = true;
            section.blankAfter = false;
            m_sections.push_back(std::move(section));
        }
    } else if (current == nullptr) {
        return;
    } else if (const qsizetype equals = text.indexOf('='); equals >= 0) {
        if (text.size() == 1) {
            return;
        }
        if (equals == 0) {
            // A value without a key is never read; it is kept as the line it
            // is, since written as a bare value it would read back as a key.
            current->entries.push_back({QByteArray(), text});
            return;
        }
        current->entries.push_back({text.left(equals), text.mid(equals + 1)});
    } else {
        current->entries.push_back({text, QByteArray()});
    }
}

void ProfileText::Parse(const QByteArray& bytes) {
    m_sections.clear();
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        AddLine(bytes.mid(start, next - start));
        start = next;
    }
}

QByteArray ProfileText::ToBytes() const {
    QByteArray bytes;
    for (const Section& section : m_sections) {
        if (section.comment) {
            bytes += section.name + '\n';
        } else {
            bytes += '[' + section.name + "]\n";
        }
        for (const Entry& entry : section.entries) {
            if (!entry.key.isEmpty()) {
                bytes += entry.key + '=';
            }
            bytes += entry.value + '\n';
        }
        // Blank lines only where the text had them: what is read back and
        // written again never grows.
        if (section.blankAfter) {
            bytes += '\n';
        }
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// Looking up values

const ProfileText::Section* ProfileText::Find(const QByteArray& section) const {
    for (const Section& s : m_sections) {
        if (SameName(s.name, section)) {
            return &s;
        }
    }
    return nullptr;
}

const ProfileText::Entry* ProfileText::Find(const Section& section, const QByteArray& key) {
    for (const Entry& entry : section.entries) {
        if (!entry.key.isEmpty() && SameName(entry.key, key)) {
            return &entry;
        }
    }
    return nullptr;
}

QByteArray ProfileText::GetString(const QByteArray& section, const QByteArray& key,
                                  const QByteArray& defaultValue) const {
    const Section* s = Find(section);
    const Entry* entry = s != nullptr ? Find(*s, key) : nullptr;
    return entry == nullptr || entry->value.isEmpty() ? defaultValue : entry->value;
}

bool ProfileText::HasKey(const QByteArray& section, const QByteArray& key) const {
    const Section* s = Find(section);
    return s != nullptr && Find(*s, key) != nullptr;
}

int ProfileText::GetInt(const QByteArray& section, const QByteArray& key, int defaultValue) const {
    const QByteArray value = GetString(section, key, QByteArray());
    if (value.isEmpty() || !(IsDigit(value[0]) || value[0] == '-')) {
        return defaultValue;
    }
    return LeadingInt(value);
}

std::uint32_t ProfileText::GetColor(const QByteArray& section, const QByteArray& key,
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

// ---------------------------------------------------------------------------
// Changing values

bool ProfileText::SetString(const QByteArray& section, const QByteArray& key,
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
        Section& s = *it;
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
    Section s;
    s.name = section;
    s.comment = section.startsWith(';');
    s.entries.push_back({key, value});
    m_sections.push_back(std::move(s));
    return true;
}

bool ProfileText::SetInt(const QByteArray& section, const QByteArray& key, int value) {
    return SetString(section, key, QByteArray::number(value));
}

}  // namespace gearloft
