// Reading a plain chunk stream into a tree.
//
// The stream is untrusted: the one walk over its headers (ScanStream, in
// stream_scan.h) checks every size against the bytes that are really there
// before anything is read; this file makes an item of each chunk it visits
// and turns the walk's reason for stopping into the diagnostic lines.
#include <cstring>
#include <iterator>

#include "chunkfile/diagnostics.h"
#include "chunkfile/stream.h"
#include "chunkfile/stream_scan.h"

namespace tessera {
namespace {

constexpr char kNotAStream[] =
    "WARNING: ParseRif() the buffer does not contain a valid REBINFF2 item\n";
constexpr char kCorruptChunk[] = "ERROR: ParseRifEx() -> the Rif is corrupt!\n";
constexpr char kCorruptFolder[] = "ERROR: the Rif is corrupt!\n";
constexpr char kAllocationFailure[] = "ERROR: memory allocation failure!\n";
constexpr char kTooManyChunks[] = "ERROR: ParseRifEx() -> the Rif has too many chunks!\n";

// Identifiers of folder chunks; the short ones are zero-padded and match only
// identifiers that carry those zero bytes.
// clang-format off
constexpr char kFolderTable[][kNameLength + 1] = {
    "RBOBJECT", "OBINTDT\0", "REBSHAPE", "MODULEDT", "SUBSHAPE", "OBJPRJDT", "OBJCHIER",
    "VIOBJECT", "SHPFRAGS", "OBANSEQC", "SHPEXTFL", "QELGENEX", "SHPMORPH", "PARGENER",
    "FRAGTYPE", "REBINFF2", "REBENVDT", "LIGHTSET", "OBANSEQS", "SPECLOBJ", "GAMEMODE",
    "RSPRITES", "PLACHIER", "OBIN\0\0\0\0", "(\0\0\0\0\0\0\0", "SOUNDEXD",
};
// clang-format on
static_assert(std::size(kFolderTable) == 26);

}  // namespace

bool IsFolderIdentifier(const unsigned char* identifier) {
    for (const char* entry : kFolderTable) {
        if (std::memcmp(identifier, entry, kNameLength) == 0) {
            return true;
        }
    }
    return false;
}

RifItem* ParseStream(const void* stream, std::size_t available) {
    if (stream == nullptr) {
        return nullptr;
    }
    // Each chunk becomes an item as soon as its header is read, linked
    // behind its elder sibling at once, so that on any failure deleting the
    // root frees everything made so far. The item before it in stream order
    // and the parents above that one lead to its folder and elder sibling.
    RifItem* root = nullptr;
    RifItem* last = nullptr;
    std::size_t lastDepth = 0;
    const StreamFault fault = ScanStream(
        static_cast<const unsigned char*>(stream), available, StreamRule::kAsLoaded,
        [&](const ChunkView& chunk) {
            // The identifier is kept byte for byte, bytes after a
            // zero included: "OBIN\0ABC" is data, and must not come
            // back as the folder "OBIN".
            RifItem* item = CreateItem(nullptr, chunk.folder ? 1 : 0, nullptr, 0);
            if (item == nullptr) {
                return false;
            }
            std::memcpy(item->szName, chunk.header, kNameLength);
            if (!chunk.folder && !SetItemData(item, chunk.header + kHeaderLength,
                                              chunk.size - std::uint32_t{kHeaderLength})) {
                DeleteItem(item);
                return false;
            }
            if (root == nullptr) {
                root = item;
            } else if (chunk.depth > lastDepth) {
                InsertItem(item, last, nullptr);
            } else {
                RifItem* sibling = last;
                for (std::size_t up = chunk.depth; up < lastDepth; ++up) {
                    sibling = sibling->pParent;
                }
                InsertItem(item, sibling->pParent, sibling);
            }
            last = item;
            lastDepth = chunk.depth;
            return true;
        });
    switch (fault.why) {
        case StreamRefusal::kNone:
            return root;
        case StreamRefusal::kNotAStream:
            Diagnose(kNotAStream);
            break;
        case StreamRefusal::kHeaderCutShort:
        case StreamRefusal::kSizeBelowHeader:
        case StreamRefusal::kPastEnd:
        case StreamRefusal::kPastFolder:
            Diagnose(kCorruptChunk);
            break;
        case StreamRefusal::kStrayBytes:
            Diagnose(kCorruptFolder);
            break;
        case StreamRefusal::kTooManyChunks:
            Diagnose(kTooManyChunks);
            break;
        case StreamRefusal::kNoMemory:
        case StreamRefusal::kStopped:
            // The line of the operation that failed (a folder that could not
            // be opened has its own), then one from every folder open around it.
            if (fault.why == StreamRefusal::kNoMemory) {
                Diagnose(kAllocationFailure);
            }
            for (std::size_t level = fault.open; level > 0; --level) {
                Diagnose(kAllocationFailure);
            }
            break;
    }
    DeleteItem(root);
    return nullptr;
}

}  // namespace tessera

extern "C" TESSERA_API RifItem* ParseRif(const void* stream) {
    return tessera::ParseStream(stream, SIZE_MAX);
}
