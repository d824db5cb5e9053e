#include "tools/cli/chunk_stream.h"

#include "chunkfile/allocator.h"
#include "chunkfile/container_format.h"
#include "chunkfile/huffman.h"
#include "chunkfile/stream.h"

#include <QtEndian>

#include <cstring>

namespace gearloft::cli {
namespace {

std::uint32_t Word(const QByteArray& bytes, std::size_t offset) {
    return qFromLittleEndian<std::uint32_t>(bytes.constData() + offset);
}

QString Hex(unsigned char byte) {
    return QStringLiteral("\\x") +
           QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

QString EscapeName(const QByteArray& name8) {
    qsizetype length = std::min<qsizetype>(name8.size(), kNameLength);
    while (length > 0 && name8[length - 1] == '\0') {
        --length;
    }
    QString text;
    for (qsizetype i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(name8[i]);
        if (byte < 0x20 || byte > 0x7E || byte == '\\') {
            text += Hex(byte);
        } else {
            text += QLatin1Char(static_cast<char>(byte));
        }
    }
    return text;
}

bool UnescapeName(const QString& text, QByteArray* name8) {
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\\') {
            // Exactly "\x" and two hexadecimal digits.
            const QString digits = text.mid(i + 2, 2);
            bool ok = digits.size() == 2 && text[i + 1] == QLatin1Char('x') &&
                      digits[0].isLetterOrNumber() && digits[1].isLetterOrNumber();
            const uint value = ok ? digits.toUInt(&ok, 16) : 0;
            if (!ok) {
                return false;
            }
            bytes.append(static_cast<char>(value));
            i += 3;
        } else if (c >= 0x20 && c <= 0x7E) {
            bytes.append(static_cast<char>(c));
        } else {
            return false;
        }
        if (bytes.size() > static_cast<qsizetype>(kNameLength)) {
            return false;
        }
    }
    bytes.append(QByteArray(static_cast<qsizetype>(kNameLength) - bytes.size(), '\0'));
    *name8 = bytes;
    return true;
}

// ---------------------------------------------------------------------------
// Folder identifiers, as the library sees them

bool IsFolderName(const QByteArray& name8) {
    const QByteArray identifier = name8.leftJustified(kNameLength, '\0', true);
    return tessera::IsFolderIdentifier(
        reinterpret_cast<const unsigned char*>(identifier.constData()));
}

// ---------------------------------------------------------------------------
// Container

namespace {

// Why the library did not decode the container, in the words of a person.
QString ContainerError(const QByteArray& file, const tessera::ContainerFault& fault) {
    using tessera::ContainerRefusal;
    const auto size = static_cast<std::size_t>(file.size());
    switch (fault.why) {
        case ContainerRefusal::kCutShort:
            if (size < tessera::kContainerHeaderSize) {
                return QStringLiteral("truncated container: %1 bytes, the header alone is 316")
                    .arg(size);
            }
            return QStringLiteral(
                       "truncated container: the header promises %1 bytes of coded stream, "
                       "the file holds %2")
                .arg(Word(file, tessera::kStreamSizeOffset))
                .arg(size - tessera::kContainerHeaderSize);
        case ContainerRefusal::kNoSize:
            return QStringLiteral("corrupt container header: %1 is 0")
                .arg(Word(file, tessera::kStreamSizeOffset) == 0
                         ? QStringLiteral("the coded stream's size")
                         : QStringLiteral("the plain size"));
        case ContainerRefusal::kBadTable:
            if (fault.length != 0) {
                return QStringLiteral("corrupt code table: %1 codes of %2 bits, only %3 are free")
                    .arg(fault.count)
                    .arg(fault.length)
                    .arg(fault.free);
            }
            return QStringLiteral("corrupt code table: codes for only %1 of the 256 byte values")
                .arg(fault.coded);
        case ContainerRefusal::kNoMemory:
            return QStringLiteral("out of memory for the %1 bytes of plain stream")
                .arg(Word(file, tessera::kPlainSizeOffset));
        case ContainerRefusal::kNone:
        case ContainerRefusal::kNoMagic:
        case ContainerRefusal::kCorrupt:
        case ContainerRefusal::kUsedUp:
            break;
    }
    // No code is shorter than one bit: a stream of n whole words holds at
    // most 32n bytes.
    const std::uint32_t streamSize = Word(file, tessera::kStreamSizeOffset);
    const std::uint32_t plainSize = Word(file, tessera::kPlainSizeOffset);
    if (std::uint64_t{plainSize} > std::uint64_t{streamSize & ~3u} * 8) {
        return QStringLiteral(
                   "corrupt stream: %1 coded bytes cannot hold the %2 bytes the header promises")
            .arg(streamSize)
            .arg(plainSize);
    }
    return QStringLiteral(
               "corrupt stream: the coded bits do not decode to the %1 bytes the header promises")
        .arg(plainSize);
}

}  // namespace

PlainStream ToPlainStream(const QByteArray& file) {
    PlainStream result;
    const auto size = static_cast<std::size_t>(file.size());
    if (size < kHeaderLength) {
        result.error =
            QStringLiteral("file too short: %1 bytes, a chunk header alone is 12").arg(size);
        return result;
    }
    if (!file.startsWith(QByteArray(tessera::kContainerMagic, tessera::kContainerMagicLength))) {
        result.ok = true;
        result.bytes = file;
        return result;
    }
    result.container = true;
    // Refused before the library is asked for a buffer of that size.
    if (size >= tessera::kContainerHeaderSize &&
        Word(file, tessera::kPlainSizeOffset) > RIF_MAX_PLAIN_SIZE) {
        result.error = QStringLiteral(
                           "too large: the header promises %1 bytes of plain stream, more than "
                           "the %2 a level file may hold")
                           .arg(Word(file, tessera::kPlainSizeOffset))
                           .arg(RIF_MAX_PLAIN_SIZE);
        return result;
    }
    tessera::ContainerFault fault;
    std::uint32_t decodedSize = 0;
    void* decoded = tessera::DecompressContainer(file.constData(), size, &decodedSize, &fault);
    if (decoded == nullptr) {
        result.error = ContainerError(file, fault);
        return result;
    }
    result.bytes = QByteArray(static_cast<const char*>(decoded), decodedSize);
    tessera::Free(decoded);
    result.ok = true;
    return result;
}

// ---------------------------------------------------------------------------
// Walking the stream

StreamWalk WalkStream(const QByteArray& plain, Strictness strictness, bool decoded) {
    using tessera::StreamRefusal;
    StreamWalk walk;
    const auto available = static_cast<std::size_t>(plain.size());
    const tessera::StreamFault fault = tessera::ScanStream(
        reinterpret_cast<const unsigned char*>(plain.constData()), available, strictness,
        [&walk](const tessera::ChunkView& view) {
            Chunk chunk;
            std::memcpy(chunk.id.data(), view.header, kNameLength);
            chunk.size = view.size;
            chunk.folder = view.folder;
            chunk.offset = view.offset;
            chunk.depth = static_cast<int>(view.depth);
            chunk.parent = view.parent == tessera::kNoParent ? -1 : static_cast<int>(view.parent);
            walk.chunks.push_back(chunk);
            return true;
        });
    auto describe = [&] {
        return QStringLiteral("chunk %1 at offset %2")
            .arg(EscapeName(QByteArray(reinterpret_cast<const char*>(fault.header), kNameLength)))
            .arg(fault.offset);
    };
    auto folderName = [&] { return EscapeName(walk.chunks[fault.folder].name()); };
    switch (fault.why) {
        case StreamRefusal::kNone:
            walk.ok = true;
            return walk;
        case StreamRefusal::kNotAStream:
            walk.error = decoded ? QStringLiteral(
                                       "corrupt stream: the decoded bytes do not begin "
                                       "with REBINFF2")
                                 : QStringLiteral(
                                       "not a chunk file: it begins neither REBINFF2 "
                                       "nor REBCRIF1");
            break;
        case StreamRefusal::kStrayBytes:
            walk.error = QStringLiteral("%1 stray bytes at offset %2 at the end of folder %3")
                             .arg(fault.bytes)
                             .arg(fault.offset)
                             .arg(folderName());
            break;
        case StreamRefusal::kHeaderCutShort:
            walk.error = QStringLiteral(
                             "chunk header at offset %1 cut short by the end of the "
                             "data (%2 bytes)")
                             .arg(fault.offset)
                             .arg(available);
            break;
        case StreamRefusal::kTooManyChunks:
            walk.error = QStringLiteral("more than %1 chunks, the most a level file may hold")
                             .arg(RIF_MAX_CHUNKS);
            break;
        case StreamRefusal::kSizeBelowHeader:
            walk.error = QStringLiteral("%1: size %2 is below the 12 bytes of its header")
                             .arg(describe())
                             .arg(fault.size);
            break;
        case StreamRefusal::kPastEnd:
            walk.error =
                QStringLiteral("%1: size %2 runs past the end of the %3 (%4 bytes)")
                    .arg(describe())
                    .arg(fault.size)
                    .arg(decoded ? QStringLiteral("decoded stream") : QStringLiteral("file"))
                    .arg(available);
            break;
        case StreamRefusal::kPastFolder:
            walk.error =
                QStringLiteral("%1: size %2 runs past the end of its folder %3 by %4 bytes")
                    .arg(describe())
                    .arg(fault.size)
                    .arg(folderName())
                    .arg(fault.bytes);
            break;
        case StreamRefusal::kNoMemory:
        case StreamRefusal::kStopped:
            walk.error = QStringLiteral("out of memory after %1 chunks").arg(walk.chunks.size());
            break;
    }
    walk.chunks.clear();
    return walk;
}

QByteArray PayloadOf(const QByteArray& plain, const Chunk& chunk) {
    return plain.mid(static_cast<qsizetype>(chunk.offset + kHeaderLength),
                     static_cast<qsizetype>(chunk.size - kHeaderLength));
}

}  // namespace gearloft::cli
