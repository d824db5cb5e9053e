// ProfileFile: the program's INI-style text file, held in memory.
//
// The text itself, its sections and entries, their lookup and change, lives
// in a ProfileText (app/profile_text.h); this class reads it from its file,
// refusing what is no such file, and writes it back through the program's one
// way of replacing a file.
#pragma once

#include "app/profile_text.h"
#include "chunkfile/file_replace.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace gearloft {

class ProfileFile {
public:
    explicit ProfileFile(const QString& path = QString());
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    // Settings and skin descriptions hold a few dozen lines, well under a
    // kilobyte. A megabyte is a thousand times that, and reading it costs
    // little; what lies beyond is not such a file, and its lines would each
    // become an entry of the store.
    static constexpr qint64 kMaxFileSize = 1024 * 1024;
    ProfileFile& operator=(const ProfileFile&) = delete;

    // Empties the store, remembers a non-empty path and reads the file. False
    // when the file is missing or cannot be read; readError() tells which.
    // Only a regular file of at most kMaxFileSize bytes is read: a folder, a
    // pipe, a device or a larger file is refused (and a pipe without waiting
    // for its writer), leaving the store empty.
    bool Load(const QString& path = QString());
    // Remembers a non-empty path and replaces the file with the whole store,
    // through the links it was read through; saveError() tells why not.
    bool Save(const QString& path = QString());

    // Empties the store and reads it from a file's bytes, as Load does; the
    // path and readError() are left alone.
    void LoadBytes(const QByteArray& bytes);
    // The bytes Save writes.
    QByteArray ToBytes() const;

    // The values, as ProfileText has them.
    QByteArray GetString(const QByteArray& section, const QByteArray& key,
                         const QByteArray& defaultValue) const {
        return m_text.GetString(section, key, defaultValue);
    }
    int GetInt(const QByteArray& section, const QByteArray& key, int defaultValue) const {
        return m_text.GetInt(section, key, defaultValue);
    }
    std::uint32_t GetColor(const QByteArray& section, const QByteArray& key,
                           std::uint32_t defaultColor) const {
        return m_text.GetColor(section, key, defaultColor);
    }
    bool SetString(const QByteArray& section, const QByteArray& key, const QByteArray& value) {
        return m_text.SetString(section, key, value);
    }
    bool SetInt(const QByteArray& section, const QByteArray& key, int value) {
        return m_text.SetInt(section, key, value);
    }
    bool HasKey(const QByteArray& section, const QByteArray& key) const {
        return m_text.HasKey(section, key);
    }

    const QString& path() const { return m_path; }
    // Why the last Load failed although the file is there ("Permission
    // denied", "it is a named pipe, not a file"); empty after a successful
    // Load or when the file is missing.
    const QString& readError() const { return m_readError; }
    // Why the last Save failed, in a user's words ("the disk is full").
    const QString& saveError() const { return m_saveError; }

private:
    QString m_path;
    QString m_readError;
    QString m_saveError;
    // The file as Load read it: Save writes there, through the same links.
    tessera::replace::Identity m_identity;
    ProfileText m_text;
};

// Test hook: false makes saves take the way of systems without unnamed
// temporary files (a named, locked one from the start).
void SetUnnamedProfileTemporaryFiles(bool allowed);

}  // namespace gearloft
