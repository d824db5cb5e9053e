// Replacing a file on disk: the one implementation behind level saves
// (SaveRifFile), the program's settings file and every output of the
// command-line programs. Built as a small static library that the shared
// library, the program and the tools each link (hidden symbols, no Qt).
//
// What a save guarantees:
//  - It writes the file that was read. A reader records the file's identity
//    (device, inode, size, times, and every symbolic link walked from the path
//    given to the file, each by its folder's device and inode); a save walks
//    the same names again, relative to folder handles it checks once, and
//    refuses as "changed on disk" when anything differs: a link planted, a
//    file renamed into the place, other bytes written since.
//  - Writers of one file exclude each other: an advisory lock (flock) on the
//    file is held from that check to the end of the save.
//  - The file holds either its old bytes or the whole new ones. By default the
//    bytes go to a temporary file in the same folder, which takes over the
//    mode, owner, group, ACL and extended attributes of the old file, is
//    flushed and renamed over it, and the folder is flushed. Where that
//    cannot keep what the file is (the folder refuses new files, the owner or
//    an attribute cannot be carried over) the file is written in place, after
//    a copy of its old bytes went to the user's state folder; the copy is
//    removed once the new bytes are flushed, and put back by the next reader
//    when the save died half-way.
//  - A symbolic link stays a link to the same file. An in-place write keeps
//    hard links; the atomic route gives the saved name a new inode, so other
//    hard links keep the old bytes.
//  - Every failure names its cause (Failure) and sends a diagnostic line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessera::replace {

// One name walked on the way from the path given to the file.
struct Step {
    std::uint64_t folderDevice = 0;
    std::uint64_t folderInode = 0;
    std::string folder;  // as walked, for messages
    std::string name;    // within that folder
    bool link = false;
    std::string target;  // what a link says
    std::uint64_t linkInode = 0;
    bool operator==(const Step&) const = default;
};

// What a reader saw: the chain of names and the file at its end.
struct Identity {
    bool known = false;   // false: nothing was read (a tree built in memory)
    bool exists = false;  // the chain ended at a file (not at a missing name)
    std::vector<Step> chain;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // ns
    std::int64_t changed = 0;   // ns
    // A hash of the bytes read, where the reader took one: a file whose
    // times changed but whose bytes are the same (touched, or written back
    // unchanged) is still the file that was read.
    bool hashed = false;
    std::uint64_t hash = 0;
};

// The hash an Identity keeps of a file's bytes.
std::uint64_t HashBytes(const void* data, std::size_t size);

enum class Failure : std::uint8_t {
    kNone,
    kChanged,            // the file or a link on its way changed since it was read
    kDanglingLink,       // a link names a file that does not exist
    kNotRegularFile,     // a folder, a pipe, a device
    kLinkLoop,           // too many links
    kFolderMissing,      // the folder does not exist
    kFolderNotWritable,  // the folder refuses new files and the file cannot be written in place
    kDiskFull,           // ENOSPC, EDQUOT, EFBIG
    kReadOnly,           // the file (or its disk) may not be written
    kImmutable,          // the file is marked immutable or append-only
    kFailed,             // anything else: see the error number
};

// What a replacement did, or why it did not.
struct Outcome {
    Failure failure = Failure::kNone;
    int error = 0;      // errno of the failing call, when there was one
    std::string where;  // the path concerned
    bool inPlace = false;
};

// The cause in a player's words, without the path: "the folder cannot be
// written to", "the disk is full", ...
const char* FailureText(Failure failure);

// How strictly a save compares what it finds with what was read.
enum class Check {
    kWholeFile,  // links, folder, inode, size and times (levels)
    kLinksOnly,  // links and folders; the file's bytes may have changed (settings)
};

// Opens path for reading by walking its links one by one, and records what
// was opened in *identity (also when the name is missing: then the chain up
// to it). Puts back the old bytes of an in-place save that died half-way
// first (saying so through sink, which may be null). The descriptor, or -1 with errno set (ENOENT,
// ELOOP, EINVAL for what is no regular file, ...).
using Sink = void (*)(const char* line);
int OpenForReading(const char* path, Identity* identity, Sink sink);

// Replaces the file at path with size bytes of data. *identity is what was
// read (known = false: a file written without reading it, such as an output);
// on success it becomes the new file's. Sends a diagnostic line through sink
// (may be null) on failure.
bool Replace(const char* path, const void* data, std::size_t size, Identity* identity, Check check,
             Outcome* outcome, Sink sink);

// Whether the file at path is still the one identity describes (kWholeFile).
bool StillTheSame(const char* path, const Identity& identity);
// Whether path still leads through the same links and folders to the same
// file (device and inode), whatever its bytes and times are now: a file
// written in place rather than replaced or removed.
bool SameFile(const char* path, const Identity& identity);
// Whether path still leads through the same links and folders to the same
// name (kLinksOnly): what a save over another program's change may write.
bool SameLinks(const char* path, const Identity& identity);

// The likely cause of a failed save of size bytes to path, found after the
// fact by a program that only learns that a save failed (the library's ABI
// returns no cause): a change since identity was taken, a link to nothing, a
// file that may not be written or is immutable, a folder that refuses new
// files, a disk without room; kFailed when none of these shows.
Failure ExplainFailure(const char* path, const Identity& identity, std::size_t size);

// Where copies of files written in place are kept while they are written:
// $XDG_STATE_HOME/tessera/interrupted, else ~/.local/state/tessera/interrupted.
std::string StateFolder();

// Test hooks: make one step fail as the system would, cap each write, and
// force the named temporary file.
enum class Fault { kNone, kCreate, kWrite, kPermissions, kSync, kClose, kRename };
void SetFault(Fault fault);
void SetTransferLimit(std::size_t bytes);
void SetUnnamedTemporaryFiles(bool allowed);

// The temporary file's name and marker, for the cleaner's tests.
inline constexpr char kTemporaryInfix[] = ".tessera-";
inline constexpr char kTemporarySuffix[] = ".tmp";
inline constexpr char kMarkerAttribute[] = "user.tessera.temporary";

}  // namespace tessera::replace
