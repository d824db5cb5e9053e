// What a level save does in each situation a player's disk may present: the
// result, the line that says why, and what is left on disk. Saves run in a
// forked child, as another user where the situation needs one (root only;
// such cases are skipped otherwise), so that the same table holds for root
// and for a normal user.
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chunkfile/diagnostics.h"
#include "fixtures.h"

namespace tessera_test {
namespace {

constexpr uid_t kOther = 65534;  // nobody
constexpr gid_t kOtherGroup = 65534;

struct TreeDeleter {
    void operator()(RifItem* item) const { DeleteRifItem(item); }
};
using Tree = std::unique_ptr<RifItem, TreeDeleter>;

// A folder tree for one case, removed whole afterwards.
class Scratch {
public:
    Scratch() {
        std::string pattern = "/tmp/tessera-situation-XXXXXX";
        m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        chmod(m_path.c_str(), 0755);  // another user may pass
    }
    ~Scratch() {
        if (!m_path.empty()) {
            nftw(
                m_path.c_str(),
                [](const char* p, const struct stat*, int, FTW*) {
                    chmod(p, 0700);
                    return remove(p) == 0 ? 0 : 0;
                },
                16, FTW_DEPTH | FTW_PHYS);
        }
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::string LineOf(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line;
    }
    return all;
}

void Collect(const char* message, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(message);
}

// Runs body in a child, as user (or as the current one when user is 0 and
// root is not), and returns its result and the library's lines.
struct ChildResult {
    int result = -1;
    std::string lines;
};
ChildResult RunInChild(uid_t user, const std::function<int()>& body) {
    int channel[2];
    if (pipe(channel) != 0) {
        return {};
    }
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (user != 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(user) != 0)) {
            _exit(100);
        }
        std::vector<std::string> lines;
        tessera::SetDiagnosticHook(&Collect, &lines);
        const int result = body();
        tessera::SetDiagnosticHook(nullptr, nullptr);
        const std::string text = LineOf(lines);
        (void)!write(channel[1], text.data(), text.size());
        _exit(result);
    }
    close(channel[1]);
    ChildResult out;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(channel[0], buffer, sizeof buffer)) > 0) {
        out.lines.append(buffer, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    out.result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t got = getxattr(path.c_str(), name, value, sizeof value);
    return got < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(got));
}

// An access ACL in the kernel's form: user::rw-, user:1235:rw-, group::r--,
// mask::rw-, other::r--.
std::string AclBytes() {
    std::string acl;
    const auto put32 = [&acl](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            acl += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        acl += static_cast<char>(tag & 0xFF);
        acl += static_cast<char>(tag >> 8);
        acl += static_cast<char>(perm & 0xFF);
        acl += static_cast<char>(perm >> 8);
        put32(id);
    };
    put32(2);
    entry(0x01, 6, 0xFFFFFFFF);
    entry(0x02, 6, 1235);
    entry(0x04, 4, 0xFFFFFFFF);
    entry(0x10, 6, 0xFFFFFFFF);
    entry(0x20, 4, 0xFFFFFFFF);
    return acl;
}

class SaveSituations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        level.reset(MakeLevel());
        plain = Compile(level.get());
        container = Compress(plain);
        // In-place saves keep their copies in a state folder of the saver's.
        state = scratch.File("state");
        ASSERT_EQ(0, mkdir(state.c_str(), 0700));
        if (geteuid() == 0) {
            ASSERT_EQ(0, chown(state.c_str(), kOther, kOtherGroup));
        }
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }

    // Loads path, runs between (may be null), then saves the loaded tree
    // (changed so that its bytes differ) back to path.
    static int LoadAndSave(const std::string& path, const std::function<void()>& between) {
        Tree tree(LoadRifFile(path.c_str()));
        if (!tree) {
            return 2;
        }
        InsertRifItemChild("SHPNEWVT", "new", 3, tree.get(), RIF_LAST);
        if (between) {
            between();
        }
        return SaveRifFile(tree.get(), path.c_str());
    }
    bool Root() const { return geteuid() == 0; }

    Scratch scratch;
    std::string state;
    Tree level;
    Bytes plain;
    Bytes container;
};

TEST_F(SaveSituations, EachSituationHasItsOutcomeAndMessage) {
    struct Case {
        const char* name;
        bool needsRoot;
        uid_t saver;  // 0: the test's own user
        // Prepares the folder; returns false to fail the case.
        std::function<bool(const std::string& dir)> prepare;
        std::function<int(const std::string& dir)> save;
        int saved;
        const char* line;  // part of the library's line; empty: none
        std::function<void(const std::string& dir)> check;
    };
    const std::string level = "level.rif";
    const auto loadAndSave = [&](const std::string& dir) {
        return LoadAndSave(dir + "/" + level, nullptr);
    };
    const auto writeLevel = [&](const std::string& dir) {
        return WriteBytes(dir + "/" + level, container);
    };
    const auto isNew = [&](const std::string& path) {
        Tree loaded(LoadRifFile(path.c_str()));
        ASSERT_TRUE(loaded);
        EXPECT_NE(nullptr, FindFirstRifItem(loaded.get(), "SHPNEWVT")) << path;
    };
    const auto isOld = [&](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(container, bytes) << path;
    };
    ino_t before = 0;
    const Case cases[] = {
        {"a folder that refuses new files: written in place", true, kOther,
         [&](const std::string& dir) {
             return writeLevel(dir) &&
                    chown((dir + "/" + level).c_str(), kOther, kOtherGroup) == 0 &&
                    (before = InodeOf(dir + "/" + level)) != 0;
         },
         loadAndSave, 1, "",
         [&](const std::string& dir) {
             isNew(dir + "/" + level);
             EXPECT_EQ(before, InodeOf(dir + "/" + level));
         }},
        {"another owner's file the saver may write: written in place, owner kept", true, kOther,
         [&](const std::string& dir) {
             return chmod(dir.c_str(), 0777) == 0 && writeLevel(dir) &&
                    chmod((dir + "/" + level).c_str(), 0666) == 0;
         },
         loadAndSave, 1, "",
         [&](const std::string& dir) {
             isNew(dir + "/" + level);
             struct stat info {};
             ASSERT_EQ(0, stat((dir + "/" + level).c_str(), &info));
             EXPECT_EQ(0u, info.st_uid);
             EXPECT_EQ(0666u, info.st_mode & 07777);
         }},
        {"root saves a user's file: owner, group and mode kept", true, 0,
         [&](const std::string& dir) {
             return writeLevel(dir) &&
                    chown((dir + "/" + level).c_str(), kOther, kOtherGroup) == 0 &&
                    chmod((dir + "/" + level).c_str(), 0640) == 0;
         },
         loadAndSave, 1, "",
         [&](const std::string& dir) {
             isNew(dir + "/" + level);
             struct stat info {};
             ASSERT_EQ(0, stat((dir + "/" + level).c_str(), &info));
             EXPECT_EQ(kOther, info.st_uid);
             EXPECT_EQ(kOtherGroup, info.st_gid);
             EXPECT_EQ(0640u, info.st_mode & 07777);
         }},
        {"an ACL and user attributes are kept", false, 0,
         [&](const std::string& dir) {
             const std::string acl = AclBytes();
             const std::string path = dir + "/" + level;
             return writeLevel(dir) &&
                    setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) ==
                        0 &&
                    setxattr(path.c_str(), "user.note", "keep me", 7, 0) == 0;
         },
         loadAndSave, 1, "",
         [&](const std::string& dir) {
             const std::string path = dir + "/" + level;
             isNew(path);
             EXPECT_EQ(AclBytes(), Attribute(path, "system.posix_acl_access"));
             EXPECT_EQ("keep me", Attribute(path, "user.note"));
             struct stat info {};
             ASSERT_EQ(0, stat(path.c_str(), &info));
             EXPECT_EQ(0664u, info.st_mode & 0777);  // the group bits show the mask
         }},
        {"a hard link keeps the old bytes (the saved name gets a new file)", false, 0,
         [&](const std::string& dir) {
             return writeLevel(dir) &&
                    link((dir + "/" + level).c_str(), (dir + "/other.rif").c_str()) == 0;
         },
         loadAndSave, 1, "",
         [&](const std::string& dir) {
             isNew(dir + "/" + level);
             isOld(dir + "/other.rif");
         }},
        {"a link stays a link to the same file", false, 0,
         [&](const std::string& dir) {
             return WriteBytes(dir + "/real.rif", container) &&
                    symlink("real.rif", (dir + "/" + level).c_str()) == 0;
         },
         loadAndSave, 1, "",
         [&](const std::string& dir) {
             char target[64] = {};
             EXPECT_EQ(8, readlink((dir + "/" + level).c_str(), target, sizeof target));
             EXPECT_STREQ("real.rif", target);
             isNew(dir + "/real.rif");
         }},
        {"a chain of links stays, the file at its end is saved", false, 0,
         [&](const std::string& dir) {
             return mkdir((dir + "/sub").c_str(), 0755) == 0 &&
                    WriteBytes(dir + "/sub/real.rif", container) &&
                    symlink("sub/second", (dir + "/" + level).c_str()) == 0 &&
                    symlink("real.rif", (dir + "/sub/second").c_str()) == 0;
         },
         loadAndSave, 1, "",
         [&](const std::string& dir) {
             struct stat info {};
             EXPECT_EQ(0, lstat((dir + "/" + level).c_str(), &info));
             EXPECT_TRUE(S_ISLNK(info.st_mode));
             EXPECT_EQ(0, lstat((dir + "/sub/second").c_str(), &info));
             EXPECT_TRUE(S_ISLNK(info.st_mode));
             isNew(dir + "/sub/real.rif");
         }},
        {"a link to nothing is not followed to make a file", false, 0,
         [&](const std::string& dir) {
             return symlink("missing.rif", (dir + "/" + level).c_str()) == 0;
         },
         [&](const std::string& dir) {
             return SaveRifFile(this->level.get(), (dir + "/" + level).c_str());
         },
         0, "the file is a link to a file that does not exist",
         [&](const std::string& dir) {
             EXPECT_NE(0, access((dir + "/missing.rif").c_str(), F_OK));
         }},
        {"a link planted after the load", false, 0,
         [&](const std::string& dir) {
             return writeLevel(dir) && WriteBytes(dir + "/private.rif", container);
         },
         [&](const std::string& dir) {
             return LoadAndSave(dir + "/" + level, [&] {
                 symlink("private.rif", (dir + "/planted").c_str());
                 rename((dir + "/planted").c_str(), (dir + "/" + level).c_str());
             });
         },
         0, "the file changed or became a link since it was loaded",
         [&](const std::string& dir) { isOld(dir + "/private.rif"); }},
        {"two writers: the second sees the first's save", false, 0, writeLevel,
         [&](const std::string& dir) {
             const std::string path = dir + "/" + level;
             Tree first(LoadRifFile(path.c_str()));
             Tree second(LoadRifFile(path.c_str()));
             if (!first || !second || SaveRifFile(first.get(), path.c_str()) != 1) {
                 return 3;
             }
             InsertRifItemChild("SHPNEWVT", "new", 3, second.get(), RIF_LAST);
             return static_cast<int>(SaveRifFile(second.get(), path.c_str()));
         },
         0, "the file changed or became a link since it was loaded",
         [&](const std::string& dir) { isOld(dir + "/" + level); }},
        {"a read-only file", false, kOther,
         [&](const std::string& dir) {
             return writeLevel(dir) && chmod((dir + "/" + level).c_str(), 0444) == 0 &&
                    chmod(dir.c_str(), 0777) == 0;
         },
         loadAndSave, 0, "the file is read-only",
         [&](const std::string& dir) { isOld(dir + "/" + level); }},
        {"an immutable file", true, 0,
         [&](const std::string& dir) {
             const int fd = writeLevel(dir) ? open((dir + "/" + level).c_str(), O_RDONLY) : -1;
             unsigned flags = 0;
             const bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                              (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
             if (fd >= 0) {
                 close(fd);
             }
             return set;
         },
         loadAndSave, 0, "the file is marked immutable",
         [&](const std::string& dir) {
             isOld(dir + "/" + level);
             const int fd = open((dir + "/" + level).c_str(), O_RDONLY);
             unsigned flags = 0;
             ioctl(fd, FS_IOC_GETFLAGS, &flags);
             flags &= ~FS_IMMUTABLE_FL;
             ioctl(fd, FS_IOC_SETFLAGS, &flags);
             close(fd);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uid_t saver = c.saver;
        if (!Root()) {
            if (c.needsRoot) {
                std::printf("skipped without root: %s\n", c.name);
                continue;
            }
            saver = 0;  // the test's own user, who is not root
        }
        const std::string dir = scratch.File(std::to_string(&c - cases));
        ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
        if (!c.prepare(dir)) {
            if (std::string(c.name) == "an immutable file") {
                std::printf("skipped, the file system has no immutable flag: %s\n", c.name);
                continue;
            }
            FAIL() << "cannot prepare: " << std::strerror(errno);
        }
        const ChildResult run = RunInChild(saver, [&] { return c.save(dir); });
        EXPECT_EQ(c.saved, run.result) << run.lines;
        if (c.line[0] == '\0') {
            EXPECT_EQ("", run.lines);
        } else {
            EXPECT_NE(std::string::npos, run.lines.find(c.line)) << run.lines;
            EXPECT_EQ(0u, run.lines.find("ERROR: cannot save '")) << run.lines;
        }
        c.check(dir);
        // Nothing is left beside the level, and no copy in the state folder.
        DIR* listing = opendir(state.c_str());
        ASSERT_NE(nullptr, listing);
        int copies = 0;
        while (dirent* entry = readdir(listing)) {
            copies += std::strstr(entry->d_name, ".copy") != nullptr ? 1 : 0;
        }
        closedir(listing);
        EXPECT_EQ(0, copies);
    }
}

// A disk with room for the level but not for a second copy: the save fails,
// saying so, and the level is as it was.
TEST_F(SaveSituations, AFullDiskSaysSo) {
    if (!Root()) {
        GTEST_SKIP() << "mounting a small tmpfs needs root; the injected full disk covers the rest";
    }
    const std::string dir = scratch.File("disk");
    ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    ASSERT_EQ(0, mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k")) << std::strerror(errno);
    const std::string path = dir + "/level.rif";
    ASSERT_TRUE(WriteBytes(path, container));
    {
        std::ofstream filler(dir + "/filler", std::ios::binary);
        const std::string block(1024, 'f');
        for (int i = 0; i < 64 && filler; ++i) {
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
        }
    }
    const ChildResult run = RunInChild(0, [&] { return LoadAndSave(path, nullptr); });
    EXPECT_EQ(0, run.result);
    EXPECT_NE(std::string::npos, run.lines.find("the disk is full")) << run.lines;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(container,
              Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    umount2(dir.c_str(), MNT_DETACH);
}

// An in-place save that died half-way: the next load puts the old bytes back
// from the copy in the state folder, and removes the copy.
TEST_F(SaveSituations, ALoadPutsBackWhatAnInterruptedInPlaceSaveLeft) {
    const std::string path = scratch.File("level.rif");
    ASSERT_TRUE(WriteBytes(path, container));
    struct stat info {};
    ASSERT_EQ(0, stat(path.c_str(), &info));
    // The copy, as the save writes it before touching the file.
    struct {
        char magic[16];
        std::uint64_t device;
        std::uint64_t inode;
        std::uint64_t size;
    } header{};
    std::memcpy(header.magic, "tessera-inplace", 16);
    header.device = info.st_dev;
    header.inode = info.st_ino;
    header.size = container.size();
    char name[64];
    std::snprintf(name, sizeof name, "%llx-%llx.copy", static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    const std::string copy = state + "/tessera/interrupted/" + name;
    ASSERT_EQ(0, mkdir((state + "/tessera").c_str(), 0700));
    ASSERT_EQ(0, mkdir((state + "/tessera/interrupted").c_str(), 0700));
    {
        std::ofstream out(copy, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(reinterpret_cast<const char*>(container.data()),
                  static_cast<std::streamsize>(container.size()));
    }
    ASSERT_EQ(0, chmod(copy.c_str(), 0600));
    // Half of the new bytes, over the old ones.
    {
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(7, pwrite(fd, "garbage", 7, 0));
        close(fd);
    }
    std::vector<std::string> lines;
    tessera::SetDiagnosticHook(&Collect, &lines);
    Tree loaded(LoadRifFile(path.c_str()));
    tessera::SetDiagnosticHook(nullptr, nullptr);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(plain, Compile(loaded.get()));
    EXPECT_NE(0, access(copy.c_str(), F_OK));
    EXPECT_NE(std::string::npos, LineOf(lines).find("its old bytes are back")) << LineOf(lines);
}

// The attack of a group member in a shared game folder (mode 2775): it
// watches the level and, once the saver has read it, renames a link to a
// private file of the saver's over it. The save must refuse, and the private
// file keep its bytes.
TEST_F(SaveSituations, ALinkRenamedInBetweenLoadAndSaveIsRefused) {
    if (!Root()) {
        GTEST_SKIP() << "the attacker runs as another user, which needs root to set up";
    }
    const std::string shared = scratch.File("shared");
    ASSERT_EQ(0, mkdir(shared.c_str(), 0775));
    ASSERT_EQ(0, chown(shared.c_str(), 0, kOtherGroup));
    ASSERT_EQ(0, chmod(shared.c_str(), 02775));
    const std::string path = shared + "/level.rif";
    ASSERT_TRUE(WriteBytes(path, container));
    const std::string secret = scratch.File("private");
    ASSERT_EQ(0, mkdir(secret.c_str(), 0700));
    const Bytes privateBytes = {'m', 'i', 'n', 'e'};
    ASSERT_TRUE(WriteBytes(secret + "/notes.rif", privateBytes));

    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t attacker = fork();
    if (attacker == 0) {
        close(ready[0]);
        if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOther) != 0) {
            _exit(10);
        }
        const int watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_CLOSE_NOWRITE) < 0) {
            _exit(11);
        }
        (void)!write(ready[1], "r", 1);
        char event[4096];
        if (read(watch, event, sizeof event) <= 0) {
            _exit(12);
        }
        const std::string planted = shared + "/.planted";
        if (symlink((secret + "/notes.rif").c_str(), planted.c_str()) != 0 ||
            rename(planted.c_str(), path.c_str()) != 0) {
            _exit(13);
        }
        _exit(0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(1, read(ready[0], &byte, 1));
    close(ready[0]);

    std::vector<std::string> lines;
    tessera::SetDiagnosticHook(&Collect, &lines);
    RifBool saved = 2;
    {
        Tree tree(LoadRifFile(path.c_str()));
        ASSERT_TRUE(tree);
        int status = 0;
        ASSERT_EQ(attacker, waitpid(attacker, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
        InsertRifItemChild("SHPNEWVT", "new", 3, tree.get(), RIF_LAST);
        saved = SaveRifFile(tree.get(), path.c_str());
    }
    tessera::SetDiagnosticHook(nullptr, nullptr);
    EXPECT_EQ(0, saved);
    std::ifstream in(secret + "/notes.rif", std::ios::binary);
    EXPECT_EQ(privateBytes,
              Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    EXPECT_NE(std::string::npos,
              LineOf(lines).find("the file changed or became a link since it was loaded"))
        << LineOf(lines);
}

}  // namespace
}  // namespace tessera_test
