// File and buffer entry points: LoadRifFile, SaveRifFile, LoadRif, SaveRif.
//
// A level travels from disk to tree as: read the whole file (a loop, since one
// read may return less than asked), tell a container from a plain stream by
// its first eight bytes, decode the container bounded by the bytes read, and
// parse the plain stream bounded by its length. Nothing trusts a size field
// beyond the bytes really held.
//
// Saving compiles and compresses first, so that a tree that cannot be written
// never touches the disk. The container then goes to a new file beside the
// target, which is flushed and renamed over the target: a rename within one
// folder is atomic, so the target holds either its old bytes or the complete
// new ones, whatever fails (a full disk, a read-only folder, a crash).
#include "chunkfile/file_io.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "chunkfile/allocator.h"
#include "chunkfile/byte_order.h"
#include "chunkfile/diagnostics.h"
#include "chunkfile/file_system.h"
#include "chunkfile/huffman.h"
#include "chunkfile/spin_lock.h"
#ifndef _WIN32
#include "chunkfile/file_replace.h"
#endif
#include "chunkfile/pointer_probe.h"
#include "chunkfile/stream.h"

namespace tessera {
namespace {

RifItem* LoadReadBytes(unsigned char* block, std::size_t length);

// Test hooks, read by every load and save on any thread: atomic, so that a
// program loading levels on several threads at once stays well defined.
std::atomic<FileFault> g_fault{FileFault::kNone};
std::atomic<std::size_t> g_transferLimit{0};
std::atomic<bool> g_unnamedFiles{true};

bool Injected(FileFault step) {
    return g_fault.load(std::memory_order_relaxed) == step;
}

bool Fault(FileFault step, int error) {
    if (!Injected(step)) {
        return false;
    }
    errno = error;
    return true;
}

std::size_t Clamp(std::size_t bytes) {
    const std::size_t limit = g_transferLimit.load(std::memory_order_relaxed);
    return limit != 0 && bytes > limit ? limit : bytes;
}

// ---------------------------------------------------------------------------
// Reading

// The diagnostic sink as a plain function, for the file replacement's lines
// (used by the POSIX build only).
[[maybe_unused]] void DiagnoseLine(const char* line) {
    Diagnose(line);
}

// What a tree loaded from a file remembers of it (POSIX): the identity the
// next save of that tree to the same path checks. Freeing the tree forgets it.
#ifndef _WIN32
struct Remembered {
    const RifItem* root;
    std::string path;
    replace::Identity identity;
};
#else
struct Remembered {
    const RifItem* root;
};
#endif

// Guards the table below.
std::atomic_flag g_tableFlag;

std::vector<Remembered>* g_remembered = nullptr;  // under g_tableFlag
std::atomic<std::size_t> g_rememberedCount{0};

#ifndef _WIN32
void Remember(const RifItem* root, const char* path, const replace::Identity& identity) {
    Remembered entry{root, path, identity};
    const SpinLock lock(g_tableFlag);
    if (g_remembered == nullptr) {
        g_remembered = new std::vector<Remembered>();
    }
    for (Remembered& held : *g_remembered) {
        if (held.root == root) {
            held = std::move(entry);
            return;
        }
    }
    g_remembered->push_back(std::move(entry));
    g_rememberedCount.store(g_remembered->size(), std::memory_order_relaxed);
}

// The identity remembered for root when it was loaded from path, or one
// that is not known.
replace::Identity Recall(const RifItem* root, const char* path) {
    if (g_rememberedCount.load(std::memory_order_relaxed) == 0) {
        return {};
    }
    const SpinLock lock(g_tableFlag);
    if (g_remembered == nullptr) {
        return {};
    }
    for (const Remembered& held : *g_remembered) {
        if (held.root == root && held.path == path) {
            return held.identity;
        }
    }
    return {};
}
#endif

// The file's bytes in a new block of the library's heap, or null after the
// line that tells why.
unsigned char* ReadWholeFile(const char* path, std::size_t* length, void* identity) {
    // A folder, a device or a pipe is no level file either.
#ifdef _WIN32
    (void)identity;
    const os::File file = Fault(FileFault::kOpen, ENOENT) ? os::kNoFile : os::OpenForReading(path);
#else
    auto* known = static_cast<replace::Identity*>(identity);
    const os::File file = Fault(FileFault::kOpen, ENOENT)
                              ? os::kNoFile
                              : replace::OpenForReading(path, known, DiagnoseLine);
#endif
    if (file == os::kNoFile) {
        Diagnose("ERROR: LoadRifFile() failed to open file!\n");
        return nullptr;
    }
    std::uint64_t fileSize = 0;
    if (!os::SizeOf(file, &fileSize) || fileSize == 0) {
        Diagnose("ERROR: LoadRifFile() failed to get file size (maybe the file is empty?)\n");
        os::Close(file);
        return nullptr;
    }
    // Refused before a byte is read or allocated: a sparse file of
    // gigabytes costs nothing on disk but would cost its size in memory.
    if (fileSize > RIF_MAX_FILE_SIZE) {
        Diagnose("ERROR: LoadRifFile() the file is too large to be a RIF!\n");
        os::Close(file);
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(fileSize);
    if (size < kHeaderLength) {
        Diagnose("ERROR: LoadRifFile() the file is too short to hold a RIF!\n");
        os::Close(file);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(AllocateZeroed(size));
    if (block == nullptr) {
        Diagnose("ERROR: Tessera.dll failed to allocate memory!\n");
        os::Close(file);
        return nullptr;
    }
    // An injected short read ends the file half-way, as if it had been cut
    // short since its size was taken.
    const std::size_t end = Injected(FileFault::kShortRead) ? size / 2 : size;
    std::size_t done = 0;
    while (done < end) {
        const std::ptrdiff_t got = os::ReadSome(file, block + done, Clamp(end - done));
        if (got <= 0) {
            break;  // an error, or the file shrank since its size was taken
        }
        done += static_cast<std::size_t>(got);
    }
    os::Close(file);
    if (done != size) {
        Diagnose("ERROR: LoadRifFile() failed to read the whole file!\n");
        Free(block);
        return nullptr;
    }
#ifndef _WIN32
    if (known != nullptr) {
        known->hashed = true;
        known->hash = replace::HashBytes(block, size);
    }
#endif
    *length = size;
    return block;
}

#ifdef _WIN32
// ---------------------------------------------------------------------------
// Writing

// The temporary file's name: the target's own name, hidden, with a random
// part that no other writer is likely to pick (the exclusive create or link
// settles any clash) and a fixed ending.
struct TemporaryNames {
    std::string folder;  // with its separator, or empty
    std::string prefix;  // "." + the target's name + "."
};

constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kRandomLength = 8;

TemporaryNames NamesFor(const std::string& target) {
    const std::size_t slash = os::LastSeparator(target);
    TemporaryNames names;
    names.folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    // Shortened so that the name stays within the folder's limit of 255.
    names.prefix =
        "." + (slash == std::string::npos ? target : target.substr(slash + 1)).substr(0, 200) + ".";
    return names;
}

// The temporary file's name with a placeholder for the random part, built
// before the file exists so that nothing allocates while it does.
std::string TemporaryPattern(const TemporaryNames& names) {
    return names.folder + names.prefix + std::string(kRandomLength, 'x') + kTemporarySuffix;
}

// Puts a new random part into the pattern, in place.
void PickTemporaryName(std::string* temporary, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    std::uint64_t mix = os::UniqueSeed() ^ (static_cast<std::uint64_t>(++counter) << 40) ^ attempt;
    const std::size_t at = temporary->size() - (sizeof kTemporarySuffix - 1) - kRandomLength;
    for (std::size_t i = 0; i < kRandomLength; ++i) {
        (*temporary)[at + i] = "abcdefghijklmnopqrstuvwxyz0123456789"[mix % 36];
        mix /= 36;
    }
}

// Creates the new file under a free temporary name, locked as a running
// writer's. kNoFile when no name can be had.
os::File CreateNamedTemporary(std::string* temporary) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        PickTemporaryName(temporary, attempt);
        bool taken = false;
        const os::File file = os::CreateExclusive(*temporary, &taken);
        if (file == os::kNoFile) {
            if (!taken) {
                return os::kNoFile;
            }
            continue;
        }
        if (os::LockAsWriter(file, *temporary)) {
            return file;
        }
        // A cleaner removed it between the create and the lock.
        os::Close(file);
    }
    return os::kNoFile;
}

// Gives an unnamed file, locked already, a free temporary name.
bool NameTemporary(os::File file, std::string* temporary) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        PickTemporaryName(temporary, attempt);
        bool taken = false;
        if (os::GiveName(file, *temporary, &taken)) {
            return true;
        }
        if (!taken) {
            return false;
        }
    }
    return false;
}

bool WriteAll(os::File file, const unsigned char* data, std::size_t size) {
    // An injected full disk takes half the bytes first, as a real one would.
    const std::size_t stopAt = Injected(FileFault::kWrite) ? size / 2 : size;
    std::size_t done = 0;
    while (done < size) {
        if (done >= stopAt) {
            errno = ENOSPC;
            return false;
        }
        const std::ptrdiff_t put = os::WriteSome(file, data + done, Clamp(stopAt - done));
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

// Replaces the file at path with size bytes of data, or leaves it untouched
// and returns false. A file that the user may not write is not replaced,
// although the folder would allow it. The new file takes over what the system
// keeps of the old one (os::Target).
bool ReplaceFile(const char* path, const unsigned char* data, std::size_t size) {
    os::Target target;
    if (!os::InspectTarget(path, &target)) {
        return false;
    }
    if (target.path.empty() || os::LastSeparator(target.path) + 1 == target.path.size()) {
        return false;
    }

    // What interrupted saves of this level left behind goes first; the
    // temporary file of a save that still runs stays.
    const TemporaryNames names = NamesFor(target.path);
    os::RemoveAbandoned(names.folder, names.prefix, kRandomLength, kTemporarySuffix);

    // Every name is made before the temporary file exists, so that nothing
    // can throw while it does.
    std::string temporary = TemporaryPattern(names);
    if (Fault(FileFault::kCreate, EACCES)) {
        return false;
    }
    // Where the system offers it, the new file has no name while it is
    // written, so that a kill leaves nothing; it gets one just before the
    // move. It is locked before it is named, as every writer's file is.
    os::File file = g_unnamedFiles.load(std::memory_order_relaxed) ? os::CreateUnnamed(names.folder)
                                                                   : os::kNoFile;
    const bool unnamed = file != os::kNoFile && os::LockAsWriter(file, "");
    if (file != os::kNoFile && !unnamed) {
        os::Close(file);
        file = os::kNoFile;
    }
    if (!unnamed) {
        file = CreateNamedTemporary(&temporary);
        if (file == os::kNoFile) {
            return false;
        }
    }
    bool named = !unnamed;

    bool ok = WriteAll(file, data, size);
    ok = ok && !Fault(FileFault::kPermissions, EPERM) && os::TakeOverAttributes(file, target);
    ok = ok && !Fault(FileFault::kSync, EIO) && os::Flush(file);
    if (ok && unnamed) {
        ok = named = NameTemporary(file, &temporary);
    }
    // Closing may report a write that a network file system deferred; the
    // lock stays until the move is done.
    os::File keeper = os::kNoFile;
    const bool closed = os::CloseKeepingLock(file, &keeper) && !Fault(FileFault::kClose, EIO);
    ok = ok && closed;
    ok = ok && !Fault(FileFault::kRename, EXDEV) && os::MoveOver(temporary, target.path);
    if (!ok) {
        if (named) {
            os::Remove(temporary);
        }
        os::Release(keeper);
        return false;
    }
    os::Release(keeper);

    // Make the move itself durable; the new file is in place already, so a
    // failure here does not change the result.
    os::SyncFolderOf(target.path);
    return true;
}

#else

}  // namespace

bool ReplaceFile(const char* path, const unsigned char* data, std::size_t size) {
    replace::Identity none;
    replace::Outcome outcome;
    const bool written = replace::Replace(path, data, size, &none, replace::Check::kWholeFile,
                                          &outcome, DiagnoseLine);
    if (!written) {
        errno = outcome.error;
    }
    return written;
}

#endif

void ForgetIdentity(const RifItem* root) {
    if (g_rememberedCount.load(std::memory_order_relaxed) == 0) {
        return;
    }
    const SpinLock lock(g_tableFlag);
    if (g_remembered == nullptr) {
        return;
    }
    for (auto it = g_remembered->begin(); it != g_remembered->end(); ++it) {
        if (it->root == root) {
            g_remembered->erase(it);
            g_rememberedCount.store(g_remembered->size(), std::memory_order_relaxed);
            break;
        }
    }
    // The table goes with its last entry, so that a library unloaded once
    // its trees are freed leaves nothing allocated behind.
    if (g_remembered->empty()) {
        delete g_remembered;
        g_remembered = nullptr;
    }
}

void SetFileFault(FileFault fault) {
    g_fault.store(fault, std::memory_order_relaxed);
#ifndef _WIN32
    using replace::Fault;
    switch (fault) {
        case FileFault::kCreate:
            return replace::SetFault(Fault::kCreate);
        case FileFault::kWrite:
            return replace::SetFault(Fault::kWrite);
        case FileFault::kPermissions:
            return replace::SetFault(Fault::kPermissions);
        case FileFault::kSync:
            return replace::SetFault(Fault::kSync);
        case FileFault::kClose:
            return replace::SetFault(Fault::kClose);
        case FileFault::kRename:
            return replace::SetFault(Fault::kRename);
        default:
            return replace::SetFault(Fault::kNone);
    }
#endif
}

void SetFileTransferLimit(std::size_t bytes) {
    g_transferLimit.store(bytes, std::memory_order_relaxed);
#ifndef _WIN32
    replace::SetTransferLimit(bytes);
#endif
}

void SetUnnamedTemporaryFiles(bool allowed) {
    g_unnamedFiles.store(allowed, std::memory_order_relaxed);
#ifndef _WIN32
    replace::SetUnnamedTemporaryFiles(allowed);
#endif
}

// ---------------------------------------------------------------------------
// Limits of a level, on loading and on saving

namespace {

// Sends "ERROR: <operation> <what>\n".
void DiagnoseIn(const char* operation, const char* what) {
    char line[160];
    std::snprintf(line, sizeof line, "ERROR: %s %s\n", operation, what);
    Diagnose(line);
}

// The plain stream of a container of length bytes, or null after the line
// that says why: the decoder sends its own for a corrupt code, and the
// refusals it makes silently are told here. A plain size beyond the limit is
// refused before its buffer is taken.
void* DecodeLevel(const void* data, std::size_t length, const char* operation,
                  std::uint32_t* plainSize) {
    if (length >= kPlainSizeOffset + 4 &&
        LoadLe32(static_cast<const unsigned char*>(data) + kPlainSizeOffset) > RIF_MAX_PLAIN_SIZE) {
        DiagnoseIn(operation, "the container's plain stream is too large to be a RIF!");
        return nullptr;
    }
    ContainerFault fault;
    void* plain = DecompressContainer(data, length, plainSize, &fault);
    switch (plain == nullptr ? fault.why : ContainerRefusal::kNone) {
        case ContainerRefusal::kCutShort:
            DiagnoseIn(operation, "the container is cut short!");
            break;
        case ContainerRefusal::kNoSize:
            DiagnoseIn(operation, "the container's header is corrupt!");
            break;
        case ContainerRefusal::kUsedUp:
            DiagnoseIn(operation, "the container's stream ends before its data!");
            break;
        case ContainerRefusal::kNoMemory:
            Diagnose("ERROR: Tessera.dll failed to allocate memory!\n");
            break;
        case ContainerRefusal::kNone:
        case ContainerRefusal::kNoMagic:
        case ContainerRefusal::kBadTable:
        case ContainerRefusal::kCorrupt:
            break;
    }
    return plain;
}

// Whether the load would read back what the tree compiles to, before it is
// compiled; the line says why not.
bool WithinLimits(const RifItem* root, const char* operation) {
    std::uint64_t chunks = 0;
    std::uint64_t bytes = 0;
    if (!MeasureTree(root, &chunks, &bytes)) {
        // No memory for the walk: the compilation would fail the same way.
        Diagnose("WARNING (Tessera.dll): memory allocation failure during compilation!\n");
        DiagnoseIn(operation, "failed to compile RIF");
        return false;
    }
    if (chunks > RIF_MAX_CHUNKS) {
        DiagnoseIn(operation, "the RIF has too many chunks to be loaded again!");
        return false;
    }
    if (bytes > RIF_MAX_PLAIN_SIZE) {
        DiagnoseIn(operation, "the RIF is too large to be loaded again!");
        return false;
    }
    return true;
}

// Whether the load would read back a container of that length.
bool ContainerWithinLimits(std::uint32_t length, const char* operation) {
    if (length > RIF_MAX_FILE_SIZE) {
        DiagnoseIn(operation, "the compressed RIF is too large to be loaded again!");
        return false;
    }
    return true;
}

}  // namespace

RifItem* LoadBlock(const void* data, std::size_t length) {
    if (data == nullptr || length == 0) {
        return nullptr;
    }
    if (length < kHeaderLength) {
        Diagnose("ERROR: LoadRif() the block is too short to hold a RIF!\n");
        return nullptr;
    }
    if (length > RIF_MAX_FILE_SIZE) {
        Diagnose("ERROR: LoadRif() the block is too large to be a RIF!\n");
        return nullptr;
    }
    if (std::memcmp(data, kContainerMagic, kContainerMagicLength) != 0) {
        return ParseStream(data, length);
    }
    std::uint32_t plainSize = 0;
    void* plain = DecodeLevel(data, length, "LoadRif()", &plainSize);
    if (plain == nullptr) {
        return nullptr;
    }
    RifItem* root = ParseStream(plain, plainSize);
    Free(plain);
    return root;
}

RifItem* LoadFile(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return nullptr;
    }
    std::size_t length = 0;
#ifdef _WIN32
    unsigned char* block = ReadWholeFile(path, &length, nullptr);
#else
    replace::Identity identity;
    unsigned char* block = ReadWholeFile(path, &length, &identity);
#endif
    if (block == nullptr) {
        return nullptr;
    }
    RifItem* root = LoadReadBytes(block, length);
#ifndef _WIN32
    if (root != nullptr) {
        try {
            Remember(root, path, identity);
        } catch (...) {
            // Without memory for it the tree saves as one built in memory.
        }
    }
#endif
    return root;
}

namespace {

RifItem* LoadReadBytes(unsigned char* block, std::size_t length) {
    if (std::memcmp(block, kContainerMagic, kContainerMagicLength) != 0) {
        RifItem* root = ParseStream(block, length);
        Free(block);
        return root;
    }
    // The file's bytes go as soon as the plain stream is out, before the tree
    // is built: at most two copies of the level are held at any time.
    std::uint32_t plainSize = 0;
    void* plain = DecodeLevel(block, length, "LoadRifFile()", &plainSize);
    Free(block);
    if (plain == nullptr) {
        return nullptr;
    }
    RifItem* root = ParseStream(plain, plainSize);
    Free(plain);
    return root;
}

}  // namespace

bool SaveFile(const RifItem* root, const char* path) {
    if (path == nullptr || path[0] == '\0' || root == nullptr) {
        return false;
    }
    if (!WithinLimits(root, "SaveRifFile()")) {
        return false;
    }
    std::uint32_t streamLength = 0;
    void* stream = CompileTree(root, &streamLength);
    if (stream == nullptr || streamLength == 0) {
        Diagnose("ERROR: SaveRifFile() failed to compile RIF\n");
        Free(stream);
        return false;
    }
    std::uint32_t containerLength = 0;
    void* container = CompressContainer(stream, streamLength, &containerLength);
    Free(stream);
    if (container == nullptr || containerLength == 0) {
        Diagnose("ERROR: SaveRifFile() failed to compress RIF!\n");
        Free(container);
        return false;
    }
    if (!ContainerWithinLimits(containerLength, "SaveRifFile()")) {
        Free(container);
        return false;
    }
    bool written = false;
    try {
#ifdef _WIN32
        written = ReplaceFile(path, static_cast<const unsigned char*>(container), containerLength);
#else
        // A tree loaded from this path writes only the file it was loaded
        // from; one built in memory (or loaded elsewhere) writes whatever
        // the path names now.
        replace::Identity identity = Recall(root, path);
        const bool loaded = identity.known;
        replace::Outcome outcome;
        written = replace::Replace(path, container, containerLength, &identity,
                                   replace::Check::kWholeFile, &outcome, DiagnoseLine);
        if (written && loaded) {
            Remember(root, path, identity);
        }
#endif
    } catch (...) {
        // Only building names and the remembered identity can throw.
    }
    Free(container);
    return written;
}

void* SaveBlock(const RifItem* root, std::uint32_t* length) {
    if (root == nullptr) {
        return nullptr;
    }
    std::uint32_t containerLength = 0;
    void* container = nullptr;
    if (WithinLimits(root, "SaveRif()")) {
        std::uint32_t streamLength = 0;
        void* stream = CompileTree(root, &streamLength);
        if (stream == nullptr || streamLength == 0) {
            Diagnose("ERROR: SaveRif() failed to compile RIF\n");
        } else {
            container = CompressContainer(stream, streamLength, &containerLength);
            if (container == nullptr || !ContainerWithinLimits(containerLength, "SaveRif()")) {
                Free(container);
                container = nullptr;
                containerLength = 0;
            }
        }
        Free(stream);
    }
    if (length != nullptr) {
        *length = containerLength;
    }
    return container;
}

}  // namespace tessera

extern "C" {

TESSERA_API RifItem* LoadRifFile(const char* path) {
    return tessera::LoadFile(path);
}

// A caller's root, block and length are probed before use (on Windows by the
// system; elsewhere only null is refused). A length that cannot be written
// is left alone, as a null one is.
TESSERA_API RifBool SaveRifFile(RifItem* root, const char* path) {
    if (!tessera::os::Readable(root, sizeof(RifItem))) {
        return 0;
    }
    return tessera::SaveFile(root, path) ? 1 : 0;
}

TESSERA_API RifItem* LoadRif(const void* data, uint32_t length) {
    if (length == 0 || !tessera::os::Readable(data, length)) {
        return nullptr;
    }
    return tessera::LoadBlock(data, length);
}

TESSERA_API void* SaveRif(RifItem* root, uint32_t* length) {
    if (!tessera::os::Readable(root, sizeof(RifItem))) {
        return nullptr;
    }
    return tessera::SaveBlock(root,
                              tessera::os::Writable(length, sizeof *length) ? length : nullptr);
}

}  // extern "C"
