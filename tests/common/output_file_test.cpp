// The -o file is written whole or not at all: its temporary file, the
// rename, the permissions, links, and targets that are not regular files.
#include "common/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Drives open_output_file, close_output_file and discard_output_file against real files in a fresh
// temporary directory for each test. A test opens a target, writes through the returned stream,
// then closes or discards it, and judges the outcome from the directory's entries, the text and
// the mode bits. Discarding takes no argument, so it acts on the output opened last and has to
// follow that open.
class OutputFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char path[] = "/tmp/vesk-out-XXXXXX";
        ASSERT_NE(mkdtemp(path), nullptr);
        dir = path;
    }
    void TearDown() override
    {
        // rmdir removes an empty directory only, so whatever a test left, temporary files
        // included, is unlinked first. The names are a finished copy, so nothing is deleted while
        // the directory is being read.
        for (const std::string& name : entries())
            unlink((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }

    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }

    std::string path(const char* name) const { return dir + "/" + name; }

    static std::string contents(const std::string& file)
    {
        std::string text;
        if (FILE* f = fopen(file.c_str(), "r")) {
            // c is an int so that EOF stays distinct from a byte of value 255.
            for (int c; (c = fgetc(f)) != EOF;)
                text += static_cast<char>(c);
            fclose(f);
        }
        return text;
    }

    static void write_file(const std::string& file, const char* text, mode_t mode)
    {
        FILE* f = fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(text, f);
        fclose(f);
        // The mode given to a new file by fopen is cut by the umask; chmod sets exactly the bits
        // asked for.
        chmod(file.c_str(), mode);
    }

    static mode_t mode_of(const std::string& file)
    {
        struct stat s {};
        stat(file.c_str(), &s);
        return s.st_mode & 07777;
    }

    std::string dir;
};

TEST_F(OutputFile, NewFileAppearsOnlyWhenComplete)
{
    // Under mask 027 an ordinary new file, 0666, becomes 0640. The old mask is put back before the
    // first assertion, so a failing test cannot leave it changed.
    const mode_t old_mask = umask(027);
    FILE* out = open_output_file(path("out.txt").c_str());
    umask(old_mask);
    ASSERT_NE(out, nullptr);
    fputs("result\n", out);
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_NE(entries()[0], "out.txt") << "the target name is taken before the end";
    ASSERT_TRUE(close_output_file(out));
    EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(contents(path("out.txt")), "result\n");
    EXPECT_EQ(mode_of(path("out.txt")), 0640u) << "as a file created under the umask";
}

TEST_F(OutputFile, DiscardedRunLeavesTheOldFileAsItWas)
{
    write_file(path("out.txt"), "previous result\n", 0604);
    FILE* out = open_output_file(path("out.txt").c_str());
    ASSERT_NE(out, nullptr);
    fputs("partial", out);
    // The flush pushes the partial text out of the stdio buffer, so the discard has written data
    // to drop.
    fflush(out);
    discard_output_file();
    // Discarding leaves the stream open; closing it remains the caller's task.
    fclose(out);
    EXPECT_EQ(entries(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(contents(path("out.txt")), "previous result\n");

    // A complete run replaces it and keeps its permissions.
    out = open_output_file(path("out.txt").c_str());
    ASSERT_NE(out, nullptr);
    fputs("new result\n", out);
    ASSERT_TRUE(close_output_file(out));
    EXPECT_EQ(contents(path("out.txt")), "new result\n");
    EXPECT_EQ(mode_of(path("out.txt")), 0604u);
}

TEST_F(OutputFile, LinkIsFollowedAndKept)
{
    write_file(path("real.txt"), "old\n", 0644);
    ASSERT_EQ(symlink("real.txt", path("link.txt").c_str()), 0);
    FILE* out = open_output_file(path("link.txt").c_str());
    ASSERT_NE(out, nullptr);
    fputs("new\n", out);
    ASSERT_TRUE(close_output_file(out));
    struct stat s {};
    // lstat looks at the link itself, where stat would follow it to real.txt and miss a replaced
    // link.
    ASSERT_EQ(lstat(path("link.txt").c_str(), &s), 0);
    EXPECT_TRUE(S_ISLNK(s.st_mode));
    EXPECT_EQ(contents(path("real.txt")), "new\n");
    EXPECT_EQ(entries().size(), 2u);
}

TEST_F(OutputFile, DevicesAreWrittenDirectly)
{
    // /dev/null must never be replaced by a regular file; /dev/full shows
    // that a failed write is reported by the close.
    FILE* out = open_output_file("/dev/null");
    ASSERT_NE(out, nullptr);
    fputs("x", out);
    EXPECT_TRUE(close_output_file(out));
    struct stat s {};
    ASSERT_EQ(stat("/dev/null", &s), 0);
    EXPECT_TRUE(S_ISCHR(s.st_mode));

    out = open_output_file("/dev/full");
    ASSERT_NE(out, nullptr);
    // The byte waits in the stdio buffer, so the full device is met only when the close flushes
    // it.
    fputs("x", out);
    EXPECT_FALSE(close_output_file(out));
}

TEST_F(OutputFile, WhatCannotBeWrittenIsRefused)
{
    EXPECT_EQ(open_output_file("/nonexistent-dir/out.txt"), nullptr);
    EXPECT_EQ(open_output_file(dir.c_str()), nullptr) << "a directory";
    // A read-only file is not replaced behind its owner's back (root may write it).
    write_file(path("kept.txt"), "kept\n", 0444);
    // Permission bits do not stop root from writing, so the refusal can be tested only for other
    // users.
    if (geteuid() != 0) {
        EXPECT_EQ(open_output_file(path("kept.txt").c_str()), nullptr);
        EXPECT_EQ(entries(), std::vector<std::string>{"kept.txt"});
    }
}

}  // namespace
