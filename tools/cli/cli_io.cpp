#include "tools/cli/cli_io.h"

#include "chunkfile/file_replace.h"

#include "app/path_bytes.h"
#include "app/regular_file.h"
#include "chunkfile/file_io.h"

#include <QFile>

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace gearloft::cli {

void Complain(const QString& program, const QString& text) {
    // A file name in the text comes out as the bytes it was given as.
    std::fprintf(stderr, "%s: %s\n", qPrintable(program), PathToBytes(text).constData());
    std::fflush(stderr);
}

int UsageError(const QString& program, const QString& text) {
    Complain(program, text);
    std::fprintf(stderr, "Try '%s --help' for more information.\n", qPrintable(program));
    return kExitUsage;
}

void Print(const QString& text) {
    const QByteArray bytes = PathToBytes(text);
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
}

bool WriteStandardOutput(const QByteArray& bytes) {
    const size_t size = static_cast<size_t>(bytes.size());
    return std::fwrite(bytes.constData(), 1, size, stdout) == size && std::fflush(stdout) == 0;
}

int FinishOutput(const QString& program, int status) {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) {
        return status;
    }
    const int error = errno != 0 ? errno : EIO;
    Complain(program, QStringLiteral("cannot write to standard output: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(error))));
    return status == kExitOk ? kExitFailed : status;
}

bool ReadWholeFile(const QString& path, qint64 maxBytes, QByteArray* bytes, QString* error) {
    QFile file;
    bool opened = false;
    if (path == QLatin1String("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        QString why;
        const int fd = OpenRegularFile(path, maxBytes, &why);
        if (fd < 0) {
            *error = QStringLiteral("cannot open: %1").arg(why);
            return false;
        }
        opened = file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        if (!opened) {
            ::close(fd);
        }
    }
    if (!opened) {
        *error = QStringLiteral("cannot open: %1").arg(file.errorString());
        return false;
    }
    // Read in pieces, so that a stream without end stops at the limit
    // rather than at the end of memory.
    constexpr qint64 kPiece = 1 << 20;
    bytes->clear();
    for (;;) {
        const QByteArray piece = file.read(kPiece);
        if (file.error() != QFileDevice::NoError) {
            *error = QStringLiteral("cannot read: %1").arg(file.errorString());
            return false;
        }
        if (piece.isEmpty()) {
            break;
        }
        if (bytes->size() + piece.size() > maxBytes) {
            bytes->clear();
            *error = QStringLiteral("cannot read: more than the %1 such a file may have")
                         .arg(SizeText(maxBytes));
            return false;
        }
        bytes->append(piece);
    }
    return true;
}

bool WriteWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
    if (path == QLatin1String("-")) {
        if (!WriteStandardOutput(bytes)) {
            *error = QStringLiteral("cannot write to standard output");
            return false;
        }
        return true;
    }
    // The one file replacement of the library, the program and the tools:
    // locked against other writers, whole or not at all, and a killed
    // program's temporary file goes with the next write of the same output.
    tessera::replace::Identity none;
    tessera::replace::Outcome outcome;
    bool written = false;
    try {
        written = tessera::replace::Replace(PathToBytes(path).constData(), bytes.constData(),
                                            static_cast<std::size_t>(bytes.size()), &none,
                                            tessera::replace::Check::kWholeFile, &outcome, nullptr);
    } catch (const std::bad_alloc&) {
        outcome.failure = tessera::replace::Failure::kFailed;
        outcome.error = ENOMEM;
    }
    if (!written) {
        QString why = QString::fromUtf8(tessera::replace::FailureText(outcome.failure));
        if (outcome.error != 0 && outcome.failure == tessera::replace::Failure::kFailed) {
            why +=
                QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(outcome.error)));
        }
        *error = QStringLiteral("cannot write: %1").arg(why);
        return false;
    }
    return true;
}

QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(PathFromBytes(QByteArray(argv[i])));
    }
    return arguments;
}

bool IsTerminal(int fd) {
    return isatty(fd) == 1;
}

}  // namespace gearloft::cli
