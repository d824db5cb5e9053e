// The one walk over the chunk headers of an untrusted plain stream.
//
// The library's parse (ParseStream) and the tools that show or check a
// level both go through ScanStream, so that they cannot disagree on which
// streams are sound. The walk reads headers only; what becomes of each chunk
// is the visitor's business. It says why it stopped in a StreamFault: the
// parse turns that into its diagnostic lines, a tool into a sentence with
// the chunk's name and offset.
//
// A folder ends where its size says. Its children follow one another from
// its payload's start; when the cursor reaches or passes the folder's end (a
// last child may run past it, unless the rule is kStrict), the folder is
// complete. One to eleven bytes left over cannot hold a chunk header, and
// make the stream corrupt. Every size passes the one guard (Fits) before a
// byte it covers is read, and the walk keeps its open folders on the library
// heap, so that depth costs no machine stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chunkfile/bounds.h"
#include "chunkfile/byte_order.h"
#include "chunkfile/stream.h"
#include "chunkfile/stream_format.h"
#include "chunkfile/tessera.h"

namespace tessera {

enum class StreamRefusal {
    kNone,             // every chunk visited
    kNotAStream,       // fewer than 8 bytes, or a first identifier other than "REBINFF2"
    kHeaderCutShort,   // a chunk header runs past the end of the bytes
    kSizeBelowHeader,  // a chunk size below the 12 bytes of its header
    kPastEnd,          // a chunk size runs past the end of the bytes
    kPastFolder,       // (kStrict only) a chunk runs past the end of its folder
    kStrayBytes,       // 1 to 11 bytes at the end of a folder
    kTooManyChunks,    // more than RIF_MAX_CHUNKS chunks
    kNoMemory,         // the stack of open folders cannot grow
    kStopped,          // the visitor said stop
};

enum class StreamRule {
    kAsLoaded,  // a folder's last child may run past the folder's end
    kStrict,    // it may not (kPastFolder)
};

// One chunk as the walk meets it. index counts chunks in stream order from
// the root's 0; parent is the index of the folder around it (kNoParent for
// the root).
inline constexpr std::size_t kNoParent = SIZE_MAX;
struct ChunkView {
    const unsigned char* header;  // identifier, then the size field
    std::uint32_t size;           // as the stream holds it, header included
    std::size_t offset;
    std::size_t index;
    std::size_t parent;
    std::size_t depth;  // 0 for the root
    bool folder;
};

// Why and where the walk stopped.
struct StreamFault {
    StreamRefusal why = StreamRefusal::kNone;
    std::size_t offset = 0;                 // of the chunk, or of the stray bytes
    std::uint32_t size = 0;                 // the chunk's size field, when it was read
    const unsigned char* header = nullptr;  // the chunk's header, when it was read
    std::size_t folder = kNoParent;         // index of the folder around (kStrayBytes, kPastFolder)
    std::size_t bytes = 0;                  // stray bytes, or how far past its folder
    std::size_t open = 0;                   // folders open when it stopped
};

// Visits every chunk of the stream at stream, of which available bytes are
// readable, in stream order (a folder before its children). visit(const
// ChunkView&) returns false to stop the walk (kStopped).
template <typename Visit>
StreamFault ScanStream(const unsigned char* stream, std::size_t available, StreamRule rule,
                       Visit&& visit) {
    StreamFault fault;
    if (!Fits(0, kNameLength, available) ||
        std::memcmp(stream, kRootIdentifier, kNameLength) != 0) {
        fault.why = StreamRefusal::kNotAStream;
        return fault;
    }
    struct Open {
        std::size_t index;
        std::size_t end;
    };
    HeapStack<Open> open;
    std::size_t cursor = 0;
    std::size_t chunks = 0;
    auto stop = [&](StreamRefusal why) {
        fault.why = why;
        fault.offset = cursor;
        fault.open = open.Size();
        return fault;
    };
    do {
        fault.header = nullptr;
        fault.size = 0;
        if (!open.Empty()) {
            const Open top = open.Top();
            const std::size_t remaining = cursor < top.end ? top.end - cursor : 0;
            if (remaining == 0) {
                open.Pop();
                continue;
            }
            if (remaining < kHeaderLength) {
                fault.folder = top.index;
                fault.bytes = remaining;
                return stop(StreamRefusal::kStrayBytes);
            }
        }
        // Each chunk costs its reader an item however small its bytes, so
        // their number is bounded on its own.
        if (chunks == RIF_MAX_CHUNKS) {
            return stop(StreamRefusal::kTooManyChunks);
        }
        if (!Fits(cursor, kHeaderLength, available)) {
            return stop(StreamRefusal::kHeaderCutShort);
        }
        const unsigned char* header = stream + cursor;
        const std::uint32_t size = LoadLe32(header + kNameLength);
        fault.header = header;
        fault.size = size;
        if (size < kHeaderLength) {
            return stop(StreamRefusal::kSizeBelowHeader);
        }
        if (!Fits(cursor, size, available)) {
            return stop(StreamRefusal::kPastEnd);
        }
        if (rule == StreamRule::kStrict && !open.Empty() && cursor + size > open.Top().end) {
            fault.folder = open.Top().index;
            fault.bytes = cursor + size - open.Top().end;
            return stop(StreamRefusal::kPastFolder);
        }
        // The root is a folder whatever the table says of its identifier.
        const ChunkView chunk{header,
                              size,
                              cursor,
                              chunks,
                              open.Empty() ? kNoParent : open.Top().index,
                              open.Size(),
                              open.Empty() || IsFolderIdentifier(header)};
        if (!visit(chunk)) {
            return stop(StreamRefusal::kStopped);
        }
        ++chunks;
        if (chunk.folder) {
            if (!open.Push(Open{chunk.index, cursor + size})) {
                return stop(StreamRefusal::kNoMemory);
            }
            cursor += kHeaderLength;
        } else {
            cursor += size;
        }
    } while (!open.Empty());
    fault = StreamFault{};
    return fault;
}

}  // namespace tessera
