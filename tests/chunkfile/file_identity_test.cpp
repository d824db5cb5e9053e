// Whether a file is still the one that was read, told from its identity.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "chunkfile/file_replace.h"

namespace {

using tessera::replace::Identity;

class FileIdentityTest : public testing::Test {
protected:
    void SetUp() override {
        char folderTemplate[] = "/tmp/file_identity_XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder = folderTemplate;
        path = folder + "/level.rif";
        Write(path, "0123456789abcdef");
    }
    void TearDown() override {
        unlink(path.c_str());
        unlink((folder + "/other").c_str());
        rmdir(folder.c_str());
    }

    static void Write(const std::string& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out);
        if (!out.is_open()) {
            out.open(file, std::ios::binary | std::ios::out);
        }
        out.seekp(0);
        out << bytes;
    }

    // What a reader records: the identity before reading, and a hash of the
    // bytes read.
    Identity Read() const {
        Identity identity;
        const int fd = tessera::replace::OpenForReading(path.c_str(), &identity, nullptr);
        EXPECT_GE(fd, 0);
        std::vector<char> bytes(4096);
        const ssize_t got = read(fd, bytes.data(), bytes.size());
        close(fd);
        EXPECT_GT(got, 0);
        identity.hashed = true;
        identity.hash = tessera::replace::HashBytes(bytes.data(), static_cast<std::size_t>(got));
        return identity;
    }

    // Sets the file's modification time to a whole second, as a file system
    // without finer times keeps it.
    void SetWholeSecondTime() const {
        const struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // The identity a reader would have taken had the file's times and size
    // been those it has now: a write that left them as they were.
    Identity WithTimesOfNow(Identity identity) const {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0);
        identity.modified = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
        identity.changed = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
        return identity;
    }

    std::string folder;
    std::string path;
};

TEST_F(FileIdentityTest, WholeSecondTimesAreBackedByTheBytes) {
    // A file system that keeps whole seconds leaves a write within the same
    // second with the same times: only the bytes can tell.
    struct Case {
        const char* name;
        const char* bytes;
        bool same;
    };
    const Case cases[] = {
        {"the same bytes", "0123456789abcdef", true},
        {"one byte changed", "0123456789abcdeF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(path, "0123456789abcdef");
        SetWholeSecondTime();
        const Identity read = Read();
        Write(path, c.bytes);
        SetWholeSecondTime();
        EXPECT_EQ(tessera::replace::StillTheSame(path.c_str(), WithTimesOfNow(read)), c.same);
    }
}

TEST_F(FileIdentityTest, FineTimesAloneTellAChange) {
    const Identity read = Read();
    EXPECT_TRUE(tessera::replace::StillTheSame(path.c_str(), read));
    // The same bytes written back: other times, same content.
    Write(path, "0123456789abcdef");
    EXPECT_TRUE(tessera::replace::StillTheSame(path.c_str(), read));
    Write(path, "0123456789abcdeF");
    EXPECT_FALSE(tessera::replace::StillTheSame(path.c_str(), read));
}

TEST_F(FileIdentityTest, SameFileSeesReplacementAndRemovalNotWrites) {
    struct Case {
        const char* name;
        std::function<void(const std::string&, const std::string&)> change;
        bool sameFile;
    };
    const Case cases[] = {
        {"written in place", [](const std::string& p, const std::string&) { Write(p, "x"); }, true},
        {"replaced by a rename",
         [](const std::string& p, const std::string& f) {
             Write(f + "/other", "0123456789abcdef");
             ASSERT_EQ(rename((f + "/other").c_str(), p.c_str()), 0);
         },
         false},
        {"removed", [](const std::string& p, const std::string&) { unlink(p.c_str()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(path, "0123456789abcdef");
        const Identity read = Read();
        c.change(path, folder);
        EXPECT_EQ(tessera::replace::SameFile(path.c_str(), read), c.sameFile);
    }
}

}  // namespace
