// ProfileText: the lines of an INI-style text, held in memory as an ordered
// list of sections, each an ordered list of entries, so that a text written
// back keeps its sections, entries and comment lines in the order they were
// read. Texts are bytes in the file's own encoding and pass through
// unchanged. Section names and keys compare without regard to ASCII letter
// case; the first match in list order wins.
//
// Reading and writing the file that holds the text is ProfileFile's work.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace gearloft {

class ProfileText {
public:
    // Empties the text.
    void Clear();
    // Adds the next line of the text (its line break, if any, included).
    void AddLine(QByteArray line);
    // Empties the text and reads it from bytes, line by line.
    void Parse(const QByteArray& bytes);
    // The bytes of the whole text, as a file holds it.
    QByteArray ToBytes() const;

    QByteArray GetString(const QByteArray& section, const QByteArray& key,
                         const QByteArray& defaultValue) const;
    int GetInt(const QByteArray& section, const QByteArray& key, int defaultValue) const;
    // A colour 0x00BBGGRR from a value "R,G,B".
    std::uint32_t GetColor(const QByteArray& section, const QByteArray& key,
                           std::uint32_t defaultColor) const;
    // True when the section holds the key, with a value or without one.
    bool HasKey(const QByteArray& section, const QByteArray& key) const;

    // An empty section name is refused, and so is a text that would read
    // back as something else. An empty key deletes the section. A null value
    // (QByteArray()) is "no value" and deletes the entry; an empty but
    // non-null value ("") keeps the entry without a value, written "key=".
    bool SetString(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    bool SetInt(const QByteArray& section, const QByteArray& key, int value);

private:
    // An empty key or value is stored as absent (an empty QByteArray). A
    // comment line is an entry without key whose value is the whole line.
    struct Entry {
        QByteArray key;
        QByteArray value;
    };
    struct Section {
        QByteArray name;
        std::vector<Entry> entries;
        // A comment line in place of a header: the name is the whole line.
        bool comment = false;
        // A blank line follows the section: as read, or for a new section.
        bool blankAfter = true;
    };
    // The section a key is looked up in: the first of that name, or null.
    const Section* Find(const QByteArray& section) const;
    // The entry of key in the section, or null.
    static const Entry* Find(const Section& section, const QByteArray& key);

    std::vector<Section> m_sections;
};

}  // namespace gearloft
