// File replacement on POSIX systems (see file_replace.h): a walk of the link
// chain with openat/fstatat/readlinkat relative to folder descriptors, flock
// on the file between the check and the rename, O_TMPFILE where Linux offers
// it, and an in-place write with a recoverable copy where the atomic route
// would change what the file is.
#include "chunkfile/file_replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tessera::replace {
namespace {

std::atomic<Fault> g_fault{Fault::kNone};
std::atomic<std::size_t> g_transferLimit{0};
std::atomic<bool> g_unnamedFiles{true};

constexpr int kMaxLinks = 40;
constexpr std::size_t kRandomLength = 8;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool Injected(Fault step, int error) {
    if (g_fault.load(std::memory_order_relaxed) != step) {
        return false;
    }
    errno = error;
    return true;
}

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { Reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : m_fd(other.Release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            const int saved = errno;
            close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

std::int64_t Nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Describe(const struct stat& info, Identity* identity) {
    identity->exists = true;
    identity->device = info.st_dev;
    identity->inode = info.st_ino;
    identity->size = static_cast<std::uint64_t>(info.st_size);
    identity->modified = Nanoseconds(info.st_mtim);
    identity->changed = Nanoseconds(info.st_ctim);
}

// The chain of names from a path to the file, and the folder that holds the
// file, opened once.
struct Walk {
    std::vector<Step> chain;
    Fd folder;
    std::string folderPath;
    std::string name;
    bool exists = false;
    struct stat file {};
};

void Split(const std::string& path, std::string* folder, std::string* name) {
    std::string trimmed = path;
    const std::size_t slash = trimmed.rfind('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = trimmed;
    } else {
        *folder = slash == 0 ? "/" : trimmed.substr(0, slash);
        *name = trimmed.substr(slash + 1);
    }
}

Fd OpenFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // A folder the user may pass but not list: still a handle to work in.
        fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return Fd(fd);
}

// Walks path's links one by one. False with errno and *failure set when the
// walk cannot end at a name in a folder.
bool WalkChain(const std::string& path, Walk* walk, Failure* failure) {
    std::string current = path;
    walk->chain.clear();
    for (int hops = 0;; ++hops) {
        if (hops > kMaxLinks) {
            errno = ELOOP;
            *failure = Failure::kLinkLoop;
            return false;
        }
        Step step;
        Split(current, &step.folder, &step.name);
        if (step.name.empty() || step.name == "." || step.name == "..") {
            errno = EISDIR;
            *failure = Failure::kNotRegularFile;
            return false;
        }
        Fd folder = OpenFolder(step.folder);
        struct stat info {};
        if (!folder.valid() || fstat(folder.get(), &info) != 0) {
            *failure =
                errno == ENOENT || errno == ENOTDIR ? Failure::kFolderMissing : Failure::kFailed;
            return false;
        }
        step.folderDevice = info.st_dev;
        step.folderInode = info.st_ino;
        if (fstatat(folder.get(), step.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                *failure = Failure::kFailed;
                return false;
            }
            walk->exists = false;
        } else if (S_ISLNK(info.st_mode)) {
            std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) +
                                     256);
            const ssize_t length =
                readlinkat(folder.get(), step.name.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
                *failure = Failure::kChanged;
                errno = length < 0 ? errno : EAGAIN;
                return false;
            }
            step.link = true;
            step.target.assign(target.data(), static_cast<std::size_t>(length));
            step.linkInode = info.st_ino;
            current = step.target[0] == '/' ? step.target : step.folder + "/" + step.target;
            walk->chain.push_back(std::move(step));
            continue;
        } else {
            walk->exists = true;
            walk->file = info;
        }
        walk->folderPath = step.folder;
        walk->name = step.name;
        walk->folder = std::move(folder);
        walk->chain.push_back(std::move(step));
        return true;
    }
}

void Record(const Walk& walk, Identity* identity) {
    *identity = Identity{};
    identity->known = true;
    identity->chain = walk.chain;
    if (walk.exists) {
        Describe(walk.file, identity);
    }
}

// The hash of the file's bytes now, read through the walk's folder.
bool HashOfFile(const Walk& walk, std::uint64_t* hash) {
    Fd file(openat(walk.folder.get(), walk.name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file.valid() || fstat(file.get(), &info) != 0 || info.st_ino != walk.file.st_ino ||
        info.st_dev != walk.file.st_dev || info.st_size > (std::int64_t{1} << 30)) {
        return false;
    }
    std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            pread(file.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    *hash = HashBytes(bytes.data(), bytes.size());
    return true;
}

// Times that tell nothing below the second: a file system without fine
// times (or a file whose times were set to whole seconds by a copy), where
// two writes within one second leave the same times.
bool CoarseTimes(const Identity& identity) {
    constexpr std::int64_t kSecond = 1000000000;
    return identity.modified % kSecond == 0;
}

bool SameChain(const Identity& loaded, const Walk& walk, Check check) {
    if (loaded.chain != walk.chain) {
        return false;
    }
    if (check == Check::kLinksOnly) {
        return true;  // the same name at the end of the same links
    }
    if (loaded.exists != walk.exists) {
        return false;
    }
    if (!walk.exists) {
        return true;
    }
    Identity now;
    Describe(walk.file, &now);
    if (now.device != loaded.device || now.inode != loaded.inode) {
        return false;
    }
    if (now.size == loaded.size && now.modified == loaded.modified &&
        now.changed == loaded.changed && !(CoarseTimes(loaded) && loaded.hashed)) {
        return true;
    }
    // The same file with other times, or on a file system whose times are
    // too coarse to show a write made within the same second: a change only
    // if its bytes changed.
    std::uint64_t hash = 0;
    return loaded.hashed && now.size == loaded.size && HashOfFile(walk, &hash) &&
           hash == loaded.hash;
}

int LockExclusive(int fd, bool wait) {
    int locked = 0;
    do {
        locked = flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (locked != 0 && errno == EINTR);
    return locked;
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

std::size_t Clamp(std::size_t bytes) {
    const std::size_t limit = g_transferLimit.load(std::memory_order_relaxed);
    return limit != 0 && bytes > limit ? limit : bytes;
}

bool WriteAllAt(int fd, const unsigned char* data, std::size_t size, off_t offset) {
    // An injected full disk takes half the bytes first, as a real one would.
    const std::size_t stopAt = Injected(Fault::kWrite, 0) ? size / 2 : size;
    std::size_t done = 0;
    while (done < size) {
        if (done >= stopAt) {
            errno = ENOSPC;
            return false;
        }
        const ssize_t put =
            pwrite(fd, data + done, Clamp(stopAt - done), offset + static_cast<off_t>(done));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            if (put == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

bool ReadAllAt(int fd, std::vector<unsigned char>* bytes, std::size_t size) {
    bytes->resize(size);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, bytes->data() + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO;
            }
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

Failure FailureOf(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return Failure::kDiskFull;
        case EROFS:
            return Failure::kReadOnly;
        default:
            return Failure::kFailed;
    }
}

// ---------------------------------------------------------------------------
// Temporary files: ".<name>.tessera-<8 letters or digits>.tmp", locked while
// their writer runs, marked with an attribute holding the random part.

std::string RandomPart() {
    static std::atomic<unsigned> counter{0};
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::uint64_t mix = static_cast<std::uint64_t>(now.tv_nsec) ^
                        (static_cast<std::uint64_t>(getpid()) << 20) ^
                        (static_cast<std::uint64_t>(++counter) << 44) ^
                        static_cast<std::uint64_t>(now.tv_sec) * 0x9E3779B97F4A7C15ull;
    std::string part(kRandomLength, 'a');
    for (char& c : part) {
        mix = mix * 6364136223846793005ull + 1442695040888963407ull;
        c = kLetters[(mix >> 33) % 36];
    }
    return part;
}

std::string TemporaryPrefix(const std::string& name) {
    // Shortened so that the name stays within the folder's limit of 255.
    return "." + name.substr(0, 200) + kTemporaryInfix;
}

// Removes the temporary files of this name that killed saves left: only
// those that carry the name's form and the marker, belong to the user and are
// not locked by a running writer. An empty one that a writer was killed
// before marking is removed too: it holds nothing to lose.
void RemoveAbandoned(int folderFd, const std::string& name) {
    const std::string prefix = TemporaryPrefix(name);
    const std::size_t suffix = sizeof kTemporarySuffix - 1;
    const int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return;
    }
    DIR* listing = fdopendir(listFd);
    if (listing == nullptr) {
        close(listFd);
        return;
    }
    while (const dirent* entry = readdir(listing)) {
        const char* candidate = entry->d_name;
        const std::size_t length = std::strlen(candidate);
        if (length != prefix.size() + kRandomLength + suffix ||
            std::strncmp(candidate, prefix.c_str(), prefix.size()) != 0 ||
            std::strspn(candidate + prefix.size(), kLetters) < kRandomLength ||
            std::strcmp(candidate + length - suffix, kTemporarySuffix) != 0) {
            continue;
        }
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        Fd fd(openat(folderFd, candidate, O_RDONLY | kFlags));
        if (!fd.valid() && errno == EACCES) {
            fd.Reset(openat(folderFd, candidate, O_WRONLY | kFlags));
        }
        struct stat held {};
        if (!fd.valid() || fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            held.st_uid != geteuid()) {
            continue;
        }
        char marker[kRandomLength + 1] = {};
        const ssize_t got = fgetxattr(fd.get(), kMarkerAttribute, marker, kRandomLength);
        const bool marked = got == static_cast<ssize_t>(kRandomLength) &&
                            std::memcmp(marker, candidate + prefix.size(), kRandomLength) == 0;
        if (!marked && held.st_size != 0) {
            continue;
        }
        struct stat named {};
        // The lock is taken, so no writer holds it; the name must still be
        // the file locked, since a new writer may have put its own there.
        if (LockExclusive(fd.get(), false) == 0 &&
            fstatat(folderFd, candidate, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            unlinkat(folderFd, candidate, 0);
        }
    }
    closedir(listing);
}

// A new temporary file in the folder, locked and marked. Unnamed until
// Name() where Linux offers it (a kill leaves nothing), otherwise named from
// the start.
class Temporary {
public:
    ~Temporary() {
        if (!m_named.empty() && !m_kept) {
            unlinkat(m_folder, m_named.c_str(), 0);
        }
    }
    // errno tells why on failure.
    bool Create(int folderFd, const std::string& name, mode_t mode) {
        m_folder = folderFd;
        m_random = RandomPart();
        if (Injected(Fault::kCreate, ENOSPC)) {
            return false;
        }
#ifdef O_TMPFILE
        if (g_unnamedFiles.load(std::memory_order_relaxed)) {
            m_fd.Reset(openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, mode));
            char proc[32];
            std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd.get());
            if (m_fd.valid() && access(proc, F_OK) != 0) {
                m_fd.Reset();  // no /proc to link it by: the named way
            }
            if (m_fd.valid()) {
                LockExclusive(m_fd.get(), true);
                Mark();
                return true;
            }
            if (errno == ENOSPC || errno == EDQUOT || errno == EROFS) {
                return false;
            }
        }
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = TemporaryPrefix(name) + m_random + kTemporarySuffix;
            m_fd.Reset(openat(folderFd, candidate.c_str(),
                              O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode));
            if (!m_fd.valid()) {
                if (errno != EEXIST) {
                    return false;
                }
                m_random = RandomPart();
                continue;
            }
            struct stat held {};
            struct stat named {};
            // A cleaner may remove it between the create and the lock: an
            // empty file is its to take.
            if (LockExclusive(m_fd.get(), true) == 0 && fstat(m_fd.get(), &held) == 0 &&
                fstatat(folderFd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
                m_named = candidate;
                Mark();
                return true;
            }
            m_random = RandomPart();
        }
        errno = EEXIST;
        return false;
    }
    // Gives an unnamed file its name, just before the move.
    bool Name(const std::string& name) {
        if (!m_named.empty()) {
            return true;
        }
        char proc[32];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", m_fd.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string candidate = TemporaryPrefix(name) + m_random + kTemporarySuffix;
            if (linkat(AT_FDCWD, proc, m_folder, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_named = candidate;
                return true;
            }
            if (errno != EEXIST) {
                return false;
            }
            // The marker must name the file's random part.
            m_random = RandomPart();
            Mark();
        }
        return false;
    }
    void Kept() {
        m_kept = true;
        // Off the saved file; a kill before this leaves an attribute that
        // only a temporary file's name would make count.
        fremovexattr(m_fd.get(), kMarkerAttribute);
    }
    int fd() const {
        return m_fd.get();
    }
    const std::string& name() const {
        return m_named;
    }

private:
    void Mark() {
        fsetxattr(m_fd.get(), kMarkerAttribute, m_random.data(), m_random.size(), 0);
    }

    Fd m_fd;
    int m_folder = -1;
    std::string m_random;
    std::string m_named;
    bool m_kept = false;
};

// Gives the new file what the old one is: owner and group, permission bits,
// ACL and the extended attributes a user may set. False (errno set) when any
// of that cannot be carried over: the new file would be another user's, or
// more open, or lose an attribute.
bool TakeOver(int from, int to, const struct stat& old) {
    if (Injected(Fault::kPermissions, EPERM)) {
        return false;
    }
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(to, old.st_uid, old.st_gid) != 0) {
        return false;
    }
    if (fchmod(to, old.st_mode & 07777) != 0) {
        return false;
    }
    // Read from the old file: a name list first, then each value. A file
    // opened for writing only cannot list them; nothing can be copied then.
    ssize_t listSize = flistxattr(from, nullptr, 0);
    if (listSize < 0) {
        return errno == ENOTSUP || errno == EOPNOTSUPP;  // no attributes on this disk
    }
    std::vector<char> names(static_cast<std::size_t>(listSize) + 1);
    listSize = flistxattr(from, names.data(), names.size());
    if (listSize < 0) {
        return false;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(listSize);) {
        const char* attribute = names.data() + at;
        at += std::strlen(attribute) + 1;
        if (std::strcmp(attribute, kMarkerAttribute) == 0) {
            continue;
        }
        const ssize_t valueSize = fgetxattr(from, attribute, nullptr, 0);
        std::vector<char> value(static_cast<std::size_t>(valueSize > 0 ? valueSize : 0) + 1);
        const ssize_t got =
            valueSize < 0 ? -1 : fgetxattr(from, attribute, value.data(), value.size());
        const bool copied = got >= 0 && fsetxattr(to, attribute, value.data(),
                                                  static_cast<std::size_t>(got), 0) == 0;
        // The security label of a new file is the system's to give; the
        // others (ACL, user attributes) are part of what the file is.
        if (!copied && std::strncmp(attribute, "security.", 9) != 0) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The copy of a file written in place.

struct CopyHeader {
    char magic[16];
    std::uint64_t device;
    std::uint64_t inode;
    std::uint64_t size;
};
constexpr char kCopyMagic[16] = "tessera-inplace";

Fd OpenStateFolder(bool create) {
    const std::string path = StateFolder();
    if (path.empty()) {
        return Fd();
    }
    if (create) {
        // Each level of it private to the user.
        for (std::size_t at = 1; at <= path.size(); ++at) {
            if (at == path.size() || path[at] == '/') {
                mkdir(path.substr(0, at).c_str(), 0700);
            }
        }
    }
    Fd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.valid() || fstat(folder.get(), &info) != 0 || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        return Fd();
    }
    return folder;
}

std::string CopyName(const struct stat& file) {
    return Hex(file.st_dev) + "-" + Hex(file.st_ino) + ".copy";
}

enum class PutBackResult { kNone, kRestored, kUnfinished, kFailed };

// Puts back the old bytes that a copy holds, into the open file (locked by
// the caller), and removes the copy. A copy that was never finished is
// removed alone: the file is written only once its copy is whole on disk.
PutBackResult PutBack(int state, const std::string& copyName, int file, const struct stat& info) {
    Fd copy(openat(state, copyName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    CopyHeader header{};
    struct stat copyInfo {};
    if (!copy.valid()) {
        return PutBackResult::kNone;
    }
    if (fstat(copy.get(), &copyInfo) != 0 || copyInfo.st_uid != geteuid()) {
        return PutBackResult::kFailed;
    }
    if (pread(copy.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header.magic, kCopyMagic, sizeof kCopyMagic) != 0 ||
        header.device != info.st_dev || header.inode != info.st_ino ||
        static_cast<std::uint64_t>(copyInfo.st_size) != sizeof header + header.size) {
        unlinkat(state, copyName.c_str(), 0);
        return PutBackResult::kUnfinished;
    }
    std::vector<unsigned char> old(static_cast<std::size_t>(header.size));
    std::size_t done = 0;
    while (done < old.size()) {
        const ssize_t got = pread(copy.get(), old.data() + done, old.size() - done,
                                  static_cast<off_t>(sizeof header + done));
        if (got <= 0) {
            return PutBackResult::kFailed;
        }
        done += static_cast<std::size_t>(got);
    }
    if (!(WriteAllAt(file, old.data(), old.size(), 0) &&
          ftruncate(file, static_cast<off_t>(old.size())) == 0 && fsync(file) == 0)) {
        return PutBackResult::kFailed;
    }
    unlinkat(state, copyName.c_str(), 0);
    fsync(state);
    return PutBackResult::kRestored;
}

void Say(Sink sink, const std::string& line) {
    if (sink != nullptr) {
        sink(line.c_str());
    }
}

// When an in-place save of this file died half-way, puts its old bytes back.
void RecoverInterrupted(const Walk& walk, Sink sink) {
    if (!walk.exists || !S_ISREG(walk.file.st_mode)) {
        return;
    }
    Fd state = OpenStateFolder(false);
    if (!state.valid()) {
        return;
    }
    const std::string copyName = CopyName(walk.file);
    if (faccessat(state.get(), copyName.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    Fd file(openat(walk.folder.get(), walk.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    // A save that still runs holds the lock: its copy is not abandoned.
    if (!file.valid() || fstat(file.get(), &info) != 0 || info.st_ino != walk.file.st_ino ||
        info.st_dev != walk.file.st_dev || LockExclusive(file.get(), false) != 0) {
        return;
    }
    if (PutBack(state.get(), copyName, file.get(), info) == PutBackResult::kRestored) {
        Say(sink, "WARNING: '" + walk.folderPath + "/" + walk.name +
                      "' was being saved in place when the save stopped; its old bytes are "
                      "back\n");
    }
}

// Writes data over the open file, its old bytes kept in the state folder
// until the new ones are flushed.
bool WriteInPlace(int file, const struct stat& info, const unsigned char* data, std::size_t size,
                  Outcome* outcome) {
    Fd state = OpenStateFolder(true);
    if (!state.valid()) {
        outcome->where = StateFolder();
        outcome->error = errno != 0 ? errno : EACCES;
        outcome->failure = Failure::kFailed;
        return false;
    }
    const std::string copyName = CopyName(info);
    // A copy left by a save of this file that died (the lock is held now):
    // its old bytes go back first, as the next load would do.
    if (PutBack(state.get(), copyName, file, info) == PutBackResult::kFailed) {
        outcome->where = StateFolder() + "/" + copyName;
        outcome->error = EEXIST;
        outcome->failure = Failure::kFailed;
        return false;
    }
    struct stat now {};
    std::vector<unsigned char> old;
    if (fstat(file, &now) != 0 || !ReadAllAt(file, &old, static_cast<std::size_t>(now.st_size))) {
        outcome->error = errno;
        outcome->failure = Failure::kFailed;
        return false;
    }
    {
        Fd copy(openat(state.get(), copyName.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        CopyHeader header{};
        std::memcpy(header.magic, kCopyMagic, sizeof kCopyMagic);
        header.device = info.st_dev;
        header.inode = info.st_ino;
        header.size = old.size();
        const bool copied = copy.valid() &&
                            WriteAllAt(copy.get(), reinterpret_cast<const unsigned char*>(&header),
                                       sizeof header, 0) &&
                            WriteAllAt(copy.get(), old.data(), old.size(), sizeof header) &&
                            fsync(copy.get()) == 0;
        if (!copied) {
            outcome->where = StateFolder() + "/" + copyName;
            outcome->error = errno;
            outcome->failure = FailureOf(errno);
            if (copy.valid()) {
                unlinkat(state.get(), copyName.c_str(), 0);
            }
            return false;
        }
        fsync(state.get());
    }
    const bool written = WriteAllAt(file, data, size, 0) &&
                         ftruncate(file, static_cast<off_t>(size)) == 0 &&
                         !Injected(Fault::kSync, EIO) && fsync(file) == 0;
    if (!written) {
        outcome->error = errno;
        outcome->failure = FailureOf(errno);
        // The old bytes go back; where even that fails the copy stays for
        // the next reader.
        if (!(WriteAllAt(file, old.data(), old.size(), 0) &&
              ftruncate(file, static_cast<off_t>(old.size())) == 0 && fsync(file) == 0)) {
            return false;
        }
    }
    unlinkat(state.get(), copyName.c_str(), 0);
    fsync(state.get());
    return written;
}

}  // namespace

std::uint64_t HashBytes(const void* data, std::size_t size) {
    // Eight bytes a step, each mixed in by a multiply and a rotation; the
    // length is mixed in too.
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ size;
    std::size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + at, 8);
        hash = (hash ^ (word * 0xC2B2AE3D27D4EB4Full));
        hash = ((hash << 31) | (hash >> 33)) * 0x9E3779B97F4A7C15ull;
    }
    for (; at < size; ++at) {
        hash = (hash ^ bytes[at]) * 0x100000001B3ull;
    }
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ull;
    return hash ^ (hash >> 32);
}

const char* FailureText(Failure failure) {
    switch (failure) {
        case Failure::kNone:
            return "saved";
        case Failure::kChanged:
            return "the file changed or became a link since it was loaded";
        case Failure::kDanglingLink:
            return "the file is a link to a file that does not exist";
        case Failure::kNotRegularFile:
            return "it is not a regular file";
        case Failure::kLinkLoop:
            return "it is a loop of symbolic links";
        case Failure::kFolderMissing:
            return "its folder does not exist";
        case Failure::kFolderNotWritable:
            return "the folder cannot be written to";
        case Failure::kDiskFull:
            return "the disk is full";
        case Failure::kReadOnly:
            return "the file is read-only";
        case Failure::kImmutable:
            return "the file is marked immutable";
        case Failure::kFailed:
            return "the system refused to write it";
    }
    return "the system refused to write it";
}

std::string StateFolder() {
    std::string base;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        base = state;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.local/state";
    } else if (const passwd* user = getpwuid(geteuid());
               user != nullptr && user->pw_dir != nullptr) {
        base = std::string(user->pw_dir) + "/.local/state";
    } else {
        return std::string();
    }
    return base + "/tessera/interrupted";
}

int OpenForReading(const char* path, Identity* identity, Sink sink) {
    *identity = Identity{};
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    // A file replaced between the walk and the open is walked again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Walk walk;
        Failure failure = Failure::kNone;
        if (!WalkChain(path, &walk, &failure)) {
            return -1;
        }
        Record(walk, identity);
        if (!walk.exists) {
            errno = ENOENT;
            return -1;
        }
        if (!S_ISREG(walk.file.st_mode)) {
            errno = S_ISDIR(walk.file.st_mode) ? EISDIR : EINVAL;
            return -1;
        }
        RecoverInterrupted(walk, sink);
        // O_NONBLOCK so that a FIFO put in the file's place cannot hang the open.
        const int fd = openat(walk.folder.get(), walk.name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            if (errno == ELOOP) {
                continue;  // became a link since the walk
            }
            return -1;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_ino != walk.file.st_ino ||
            info.st_dev != walk.file.st_dev) {
            close(fd);
            continue;
        }
        const int flags = fcntl(fd, F_GETFL);
        if (flags != -1) {
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        }
        Describe(info, identity);
        return fd;
    }
    errno = EAGAIN;
    return -1;
}

bool StillTheSame(const char* path, const Identity& identity) {
    Walk walk;
    Failure failure = Failure::kNone;
    return identity.known && WalkChain(path, &walk, &failure) &&
           SameChain(identity, walk, Check::kWholeFile);
}

bool SameFile(const char* path, const Identity& identity) {
    Walk walk;
    Failure failure = Failure::kNone;
    if (!identity.known || !WalkChain(path, &walk, &failure) || identity.chain != walk.chain ||
        identity.exists != walk.exists) {
        return false;
    }
    if (!walk.exists) {
        return true;
    }
    Identity now;
    Describe(walk.file, &now);
    return now.device == identity.device && now.inode == identity.inode;
}

// Walks path, checks it against what was read, opens the file and takes its
// lock, then walks again: what the lock holds is what was checked. *retry
// when another writer replaced the file meanwhile and nothing was read.
template <typename Fail>
bool LockTarget(const char* path, const Identity& identity, Check check, Walk* walkOut,
                Fd* targetOut, struct stat* oldOut, bool* retry, const Fail& fail) {
    Walk& walk = *walkOut;
    Fd& target = *targetOut;
    struct stat& old = *oldOut;
    Failure failure = Failure::kNone;
    if (!WalkChain(path, &walk, &failure)) {
        return fail(failure, errno);
    }
    if (identity.known && !SameChain(identity, walk, check)) {
        return fail(Failure::kChanged, 0);
    }
    if (!walk.exists && walk.chain.size() > 1 && !identity.known) {
        // A link to nothing is not followed to make a file where it points.
        return fail(Failure::kDanglingLink, 0);
    }

    // The lock on the file itself, then the walk again: what was checked is
    // what the lock holds, and another writer's change is seen.
    if (walk.exists) {
        if (!S_ISREG(walk.file.st_mode)) {
            return fail(Failure::kNotRegularFile, 0);
        }
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
        target.Reset(openat(walk.folder.get(), walk.name.c_str(), O_RDWR | kFlags));
        if (!target.valid() && (errno == EACCES || errno == EROFS || errno == EPERM)) {
            target.Reset(openat(walk.folder.get(), walk.name.c_str(), O_RDONLY | kFlags));
            if (target.valid()) {
                // Readable but not writable: a read-only file is left alone
                // even where the folder would allow replacing it.
                unsigned flags = 0;
                if (ioctl(target.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
                    return fail(Failure::kImmutable, EPERM);
                }
                return fail(Failure::kReadOnly, EACCES);
            }
        }
        if (!target.valid()) {
            const int error = errno;
            return fail(error == EACCES  ? Failure::kReadOnly
                        : error == ELOOP ? Failure::kChanged
                                         : FailureOf(error),
                        error);
        }
        if (LockExclusive(target.get(), true) != 0 || fstat(target.get(), &old) != 0) {
            return fail(Failure::kFailed, errno);
        }
        Walk again;
        if (!WalkChain(path, &again, &failure)) {
            return fail(failure == Failure::kFailed ? Failure::kChanged : failure, errno);
        }
        // Where nothing was read, or only the links count, another writer's
        // file in the same place is simply replaced in turn (the last save
        // wins), as long as the links that lead there are the same.
        const bool sameFile = again.file.st_ino == old.st_ino && again.file.st_dev == old.st_dev;
        const bool lastWins = !identity.known || check == Check::kLinksOnly;
        const bool replaceable =
            lastWins && again.exists && again.chain == walk.chain && S_ISREG(again.file.st_mode);
        if (!again.exists || again.chain != walk.chain || (!sameFile && !replaceable) ||
            (identity.known && !SameChain(identity, again, check))) {
            *retry = lastWins;
            return *retry ? false : fail(Failure::kChanged, 0);
        }
        walk = std::move(again);
        unsigned flags = 0;
        if (ioctl(target.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
            (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
            return fail(Failure::kImmutable, EPERM);
        }
    }
    return true;
}

bool SameLinks(const char* path, const Identity& identity) {
    Walk walk;
    Failure failure = Failure::kNone;
    return identity.known && WalkChain(path, &walk, &failure) &&
           SameChain(identity, walk, Check::kLinksOnly);
}

bool Replace(const char* path, const void* data, std::size_t size, Identity* identity, Check check,
             Outcome* outcome, Sink sink) {
    *outcome = Outcome{};
    outcome->where = path == nullptr ? "" : path;
    const auto fail = [&](Failure failure, int error) {
        outcome->failure = failure;
        outcome->error = error;
        std::string line = "ERROR: cannot save '" + outcome->where + "': " + FailureText(failure);
        if (error != 0) {
            line += std::string(" (") + std::strerror(error) + ")";
        }
        Say(sink, line + "\n");
        return false;
    };
    if (path == nullptr || path[0] == '\0') {
        return fail(Failure::kFailed, ENOENT);
    }
    const auto* bytes = static_cast<const unsigned char*>(data);

    Walk walk;
    Fd target;
    struct stat old {};
    // A file written without reading it follows another writer's rename
    // (a few times); a file that was read refuses it as a change.
    for (int attempt = 0;; ++attempt) {
        bool retry = false;
        if (!LockTarget(path, *identity, check, &walk, &target, &old, &retry, fail)) {
            if (!retry) {
                return false;
            }
            if (attempt == 16) {
                return fail(Failure::kChanged, 0);
            }
            target.Reset();
            continue;
        }
        break;
    }

    RemoveAbandoned(walk.folder.get(), walk.name);

    // The atomic route, unless the new file would belong to someone else.
    bool inPlace = walk.exists && old.st_uid != geteuid() && geteuid() != 0;
    if (!inPlace) {
        Temporary temporary;
        // Private while written; a new file gets what an ordinary create
        // under the umask gives.
        if (!temporary.Create(walk.folder.get(), walk.name, walk.exists ? 0600 : 0666)) {
            const int error = errno;
            if (walk.exists && (error == EACCES || error == EPERM || error == EROFS)) {
                inPlace = error != EROFS;
                if (!inPlace) {
                    return fail(Failure::kReadOnly, error);
                }
            } else {
                return fail(error == EACCES || error == EPERM ? Failure::kFolderNotWritable
                                                              : FailureOf(error),
                            error);
            }
        } else {
            bool ok = WriteAllAt(temporary.fd(), bytes, size, 0);
            if (!ok) {
                return fail(FailureOf(errno), errno);
            }
            if (walk.exists && !TakeOver(target.get(), temporary.fd(), old)) {
                // Kept only by writing in place: another owner, an ACL or
                // an attribute that the new file cannot be given.
                inPlace = true;
            } else {
                if (Injected(Fault::kSync, EIO) || fsync(temporary.fd()) != 0) {
                    return fail(FailureOf(errno), errno);
                }
                if (!temporary.Name(walk.name) || Injected(Fault::kClose, EIO)) {
                    return fail(FailureOf(errno), errno);
                }
                int moved = -1;
                if (Injected(Fault::kRename, EXDEV)) {
                    moved = -1;
                } else if (walk.exists) {
                    moved = renameat(walk.folder.get(), temporary.name().c_str(), walk.folder.get(),
                                     walk.name.c_str());
                } else {
                    // Never over a file made since the walk.
                    moved = renameat2(walk.folder.get(), temporary.name().c_str(),
                                      walk.folder.get(), walk.name.c_str(), RENAME_NOREPLACE);
                }
                if (moved != 0) {
                    const int error = errno;
                    return fail(error == EEXIST ? Failure::kChanged : FailureOf(error), error);
                }
                temporary.Kept();
                fsync(walk.folder.get());
                struct stat now {};
                fstat(temporary.fd(), &now);
                Record(walk, identity);
                Describe(now, identity);
                identity->hashed = true;
                identity->hash = HashBytes(bytes, size);
                return true;
            }
        }
    }

    // In place: the file keeps its inode, owner, attributes and hard links.
    outcome->inPlace = true;
    if (!S_ISREG(old.st_mode) || (fcntl(target.get(), F_GETFL) & O_ACCMODE) != O_RDWR) {
        return fail(Failure::kReadOnly, EACCES);
    }
    if (!WriteInPlace(target.get(), old, bytes, size, outcome)) {
        return fail(outcome->failure, outcome->error);
    }
    struct stat now {};
    fstat(target.get(), &now);
    Record(walk, identity);
    Describe(now, identity);
    identity->hashed = true;
    identity->hash = HashBytes(bytes, size);
    return true;
}

Failure ExplainFailure(const char* path, const Identity& identity, std::size_t size) {
    Walk walk;
    Failure failure = Failure::kNone;
    if (path == nullptr || !WalkChain(path, &walk, &failure)) {
        return failure == Failure::kNone ? Failure::kFailed : failure;
    }
    if (identity.known && !SameChain(identity, walk, Check::kWholeFile)) {
        return Failure::kChanged;
    }
    if (!walk.exists) {
        return walk.chain.size() > 1 ? Failure::kDanglingLink : Failure::kFolderNotWritable;
    }
    if (!S_ISREG(walk.file.st_mode)) {
        return Failure::kNotRegularFile;
    }
    Fd file(openat(walk.folder.get(), walk.name.c_str(),
                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    unsigned flags = 0;
    if (file.valid() && ioctl(file.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
        (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) {
        return Failure::kImmutable;
    }
    if (faccessat(walk.folder.get(), walk.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) !=
        0) {
        return Failure::kReadOnly;
    }
    struct statvfs disk {};
    if (fstatvfs(walk.folder.get(), &disk) == 0 &&
        static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize <
            static_cast<unsigned long long>(size) + 4096) {
        return Failure::kDiskFull;
    }
    if (faccessat(walk.folder.get(), ".", W_OK, AT_EACCESS) != 0) {
        return Failure::kFolderNotWritable;
    }
    return Failure::kFailed;
}

void SetFault(Fault fault) {
    g_fault.store(fault, std::memory_order_relaxed);
}

void SetTransferLimit(std::size_t bytes) {
    g_transferLimit.store(bytes, std::memory_order_relaxed);
}

void SetUnnamedTemporaryFiles(bool allowed) {
    g_unnamedFiles.store(allowed, std::memory_order_relaxed);
}

}  // namespace tessera::replace
