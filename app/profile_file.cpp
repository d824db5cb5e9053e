#include "app/profile_file.h"

#include "app/debug_output.h"
#include "app/regular_file.h"
#include "chunkfile/file_replace.h"

#include <QFile>
#include <QLocale>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gearloft {

namespace {

constexpr std::size_t kStreamBufferSize = 65536;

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
    m_text.Clear();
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
            m_text.Clear();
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
        m_text.AddLine(QByteArray(line, length));
    }
    std::free(line);
    std::fclose(stream);
    return ok;
}

void ProfileFile::LoadBytes(const QByteArray& bytes) {
    m_readError.clear();
    m_text.Parse(bytes);
}

bool ProfileFile::Save(const QString& path) {
    if (!path.isEmpty() && path != m_path) {
        m_path = path;
        m_identity = tessera::replace::Identity{};  // not the file that was read
    }
    if (m_path.isEmpty()) {
        return false;
    }

    const QByteArray bytes = m_text.ToBytes();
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

QByteArray ProfileFile::ToBytes() const {
    return m_text.ToBytes();
}

}  // namespace gearloft
