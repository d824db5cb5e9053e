// Reading a level file's bytes the way the library does, keeping what the
// library's tree forgets: each chunk's size as the stream holds it, its
// offset, and its identifier's raw bytes. The decoding and the walk are the
// library's own (its internal API, linked from tessera_static), so the tools
// and LoadRif always agree on which files are sound and on the tree's shape.
//
// Every failure comes with a specific reason for the user, made from the
// library's typed reason: a file too short to be anything, a container cut
// short, a container whose code table cannot form a code, a coded stream
// that does not decode, a chunk whose size runs past its folder or the
// stream, not a chunk file at all.
#pragma once

#include "chunkfile/stream_format.h"
#include "chunkfile/stream_scan.h"
#include "chunkfile/tessera.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace gearloft::cli {

using tessera::kHeaderLength;
using tessera::kNameLength;

// A chunk name for people: the 8 bytes without their trailing zero bytes,
// every byte outside printable ASCII, and the backslash itself, as \xNN (so
// that the text reads back as exactly those bytes).
QString EscapeName(const QByteArray& name8);
// The bytes of an escaped name, zero-padded to 8; false when the text is not
// an escaped name of at most 8 bytes.
bool UnescapeName(const QString& text, QByteArray* name8);

// Whether the library reads a chunk of that identifier (8 bytes, or fewer
// and zero-padded) as a folder.
bool IsFolderName(const QByteArray& name8);

// A level file's bytes as a plain stream.
struct PlainStream {
    bool ok = false;
    bool container = false;  // the file was a "REBCRIF1" container
    QByteArray bytes;        // the plain stream
    QString error;           // why not, when !ok
};

// Undoes the container when the bytes are one.
PlainStream ToPlainStream(const QByteArray& file);

// One chunk of a walk. Small on purpose: a walk holds one per chunk, up to
// RIF_MAX_CHUNKS of them.
struct Chunk {
    std::array<char, kNameLength> id{};  // the identifier's 8 raw bytes
    std::uint32_t size = 0;              // as the stream holds it
    bool folder = false;
    std::size_t offset = 0;  // in the plain stream
    int depth = 0;           // 0 for the root
    int parent = -1;         // index in the walk, -1 for the root

    QByteArray name() const { return QByteArray(id.data(), kNameLength); }
};

// kAsLoaded accepts what the library loads; kStrict also refuses a chunk
// that runs past the end of its folder.
using Strictness = tessera::StreamRule;

// The chunks of a plain stream in stream order (a folder before its
// children), or the reason it is not a valid chunk stream. A stream of more
// than RIF_MAX_CHUNKS chunks is refused, as the library refuses it.
struct StreamWalk {
    bool ok = false;
    std::vector<Chunk> chunks;
    QString error;
};

// decoded: the stream came out of a container (messages say so).
StreamWalk WalkStream(const QByteArray& plain, Strictness strictness, bool decoded);

// The payload of a data chunk of the walk.
QByteArray PayloadOf(const QByteArray& plain, const Chunk& chunk);

}  // namespace gearloft::cli
