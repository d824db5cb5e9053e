#include "app/safe_start.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace gearloft {

namespace {

// The marker holds three lines: the process id, the skin's file as the
// setting names it, and the skin's name. Nothing longer is ever written, so
// only its start is read.
constexpr qint64 kMaxMarkerBytes = 8192;

// Whether pid is a running copy of this program.
bool IsRunningCopy(qint64 pid) {
    if (pid <= 0 || pid == static_cast<qint64>(::getpid())) {
        return false;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) {
        return false;
    }
    const QString own = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString theirs = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath();
    // A process whose program cannot be seen (another user's) is not ours.
    return !own.isEmpty() && own == theirs;
}

}  // namespace

SafeStartMarker::SafeStartMarker(const QString& settingsFile)
    : m_path(QFileInfo(settingsFile).absoluteDir().filePath(QStringLiteral("gearloft.running"))) {}

SafeStartMarker::Leftover SafeStartMarker::Read() const {
    Leftover leftover;
    const QFileInfo info(m_path);
    if (!info.exists() && !info.isSymLink()) {
        return leftover;
    }
    leftover.found = true;
    // Whatever the marker holds (or if it is no file at all), it is there:
    // the start that wrote it did not end normally.
    QFile file(m_path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return leftover;
    }
    const QList<QByteArray> lines = file.read(kMaxMarkerBytes).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    leftover.stillRunning = ok && IsRunningCopy(pid);
    leftover.skinFile = QString::fromUtf8(lines.value(1));
    leftover.skinName = QString::fromUtf8(lines.value(2));
    return leftover;
}

bool SafeStartMarker::Write(const QString& skinFile, const QString& skinName) {
    QString clean = skinFile;
    QString name = skinName;
    clean.remove(QLatin1Char('\n'));
    name.remove(QLatin1Char('\n'));
    const QByteArray text = QByteArray::number(static_cast<qint64>(::getpid())) + '\n' +
                            clean.toUtf8() + '\n' + name.toUtf8() + '\n';

    // Written to a new file of this process and renamed over the name, so
    // that a link planted at the name is replaced, never followed.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray temporary = path + '.' + QByteArray::number(static_cast<qint64>(::getpid()));
    ::unlink(temporary.constData());
    const int fd =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n =
            ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += n;
    }
    const bool written = ::close(fd) == 0 && done == text.size();
    if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    m_written = true;
    return true;
}

void SafeStartMarker::Remove() {
    if (!m_written) {
        return;
    }
    m_written = false;
    // Another copy started since may have written its own: that one stays.
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray pid = file.readLine(64).trimmed();
        file.close();
        if (pid != QByteArray::number(static_cast<qint64>(::getpid()))) {
            return;
        }
    }
    QFile::remove(m_path);
}

void SafeStartMarker::Discard() {
    QFile::remove(m_path);
    m_written = false;
}

}  // namespace gearloft
