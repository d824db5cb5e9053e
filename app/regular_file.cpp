#include "app/regular_file.h"

#include "app/path_bytes.h"

#include <QFile>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace gearloft {

namespace {

QString KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return QStringLiteral("a folder");
    }
    if (S_ISFIFO(mode)) {
        return QStringLiteral("a named pipe");
    }
    if (S_ISCHR(mode)) {
        return QStringLiteral("a character device");
    }
    if (S_ISBLK(mode)) {
        return QStringLiteral("a block device");
    }
    if (S_ISSOCK(mode)) {
        return QStringLiteral("a socket");
    }
    return QString();
}

}  // namespace

QString NonRegularKind(const QString& path) {
    struct stat info {};
    if (::stat(PathToBytes(path).constData(), &info) != 0) {
        return errno == ELOOP ? QStringLiteral("a loop of symbolic links") : QString();
    }
    return KindOf(info.st_mode);
}

int OpenRegularFile(const QString& path, qint64 maxBytes, QString* why,
                    tessera::replace::Identity* identity) {
    // O_NONBLOCK: a pipe without a writer would hold the open for ever. The
    // type is then taken from the open file itself, so that nothing can be
    // swapped in between the test and the read.
    const QByteArray name = PathToBytes(path);
    const int fd = identity != nullptr
                       ? tessera::replace::OpenForReading(name.constData(), identity, nullptr)
                       : ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && identity != nullptr && (errno == EINVAL || errno == EISDIR)) {
        // The walk found no regular file at the end of the links.
        const QString kind = NonRegularKind(path);
        *why = QStringLiteral("it is %1, not a file")
                   .arg(kind.isEmpty() ? QStringLiteral("no regular file") : kind);
        errno = EINVAL;
        return -1;
    }
    if (fd < 0) {
        const int error = errno;
        *why = QString::fromLocal8Bit(std::strerror(error));
        errno = error;
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        *why = QString::fromLocal8Bit(std::strerror(error));
        errno = error;
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        *why = QStringLiteral("it is %1, not a file").arg(KindOf(info.st_mode));
        errno = EINVAL;
        return -1;
    }
    if (info.st_size > maxBytes) {
        ::close(fd);
        // Both sizes exact where rounding would make them read the same.
        QString size = SizeText(info.st_size);
        QString limit = SizeText(maxBytes);
        if (size == limit) {
            const QLocale english(QLocale::English);
            size = english.toString(static_cast<qint64>(info.st_size)) + QStringLiteral(" bytes");
            limit = english.toString(maxBytes) + QStringLiteral(" bytes");
        }
        *why = QStringLiteral("it is %1, more than the %2 such a file may have").arg(size, limit);
        errno = EFBIG;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1) {
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return fd;
}

QString SizeText(qint64 bytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) {
        return QStringLiteral("%1 bytes").arg(bytes);
    }
    qint64 value = bytes / 1024;
    int unit = 0;
    while (value >= 1024 && unit + 1 < static_cast<int>(std::size(kUnits))) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value).arg(QLatin1String(kUnits[unit]));
}

}  // namespace gearloft
