#include "toolkit/files.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "toolkit/text.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(PathTest, DirectoryOfAndFileNameOf)
{
    const struct {
        const char* path;
        const char* directory;
    } directories[] = {
        {"c:\\www\\cgi-bin\\mail.exe", "c:\\www\\cgi-bin"},
        {"c:\\apache2.2\\cgi-bin\\mail.exe", "c:\\apache2.2\\cgi-bin"},
        {"c:\\mail.exe", "c:\\"},
        {"mail.exe", ""},
        {"", ""},
        {"c:\\www\\", "c:\\www\\"},
        {"c:\\www\\cgi-bin", "c:\\www\\cgi-bin"},
        {"/srv/www/cgi-bin/wrenly", "/srv/www/cgi-bin/wrenly"},
        {"/srv/www/cgi-bin/Wrenly.ini", "/srv/www/cgi-bin"},
        {"/srv/www.d/cgi-bin/", "/srv/www.d/cgi-bin/"},
        {"/wrenly.cgi", "/"},
        {"c:mail.exe", "c:"},
    };
    for (const auto& c : directories) {
        EXPECT_STREQ(directory_of(c.path), c.directory) << c.path;
    }
    EXPECT_STREQ(directory_of(nullptr), "");

    const struct {
        const char* path;
        const char* name;
    } names[] = {{"c:\\a\\b.txt", "b.txt"}, {"a/b/c.txt", "c.txt"}, {"plain", "plain"},
                 {"/dir/", ""},             {"c:\\a/b\\d.txt", "d.txt"}};
    for (const auto& c : names) {
        EXPECT_STREQ(file_name_of(c.path), c.name) << c.path;
    }
    EXPECT_EQ(std::strlen(file_name_of(std::string(300, 'n').c_str())), 256u);
}

TEST(PathTest, AppendExtensionAndWildcards)
{
    const struct {
        const char* name;
        const char* extension;
        const char* expected;
    } cases[] = {{"abc", "tmp", "abc.tmp"}, {"abc", ".tmp", "abc.tmp"}, {"abc", "", "abc"}, {"", "tmp", ""}};
    for (const auto& c : cases) {
        char buffer[32];
        copy_bounded(buffer, c.name, sizeof buffer - 1);
        EXPECT_STREQ(append_extension(buffer, c.extension), c.expected) << c.name << " + " << c.extension;
    }
    // "abcd" + ".tmp" needs 9 bytes with its terminator.
    char exact[9] = "abcd";
    EXPECT_STREQ(append_extension(exact, "tmp"), "abcd.tmp");
    char short_by_one[8] = "abcd";
    EXPECT_EQ(append_extension(short_by_one, "tmp"), nullptr);
    EXPECT_STREQ(short_by_one, "abcd");
    char dotted[8] = "abcd";
    EXPECT_STREQ(append_extension(dotted, ".tm"), "abcd.tm");
    EXPECT_TRUE(has_wildcards("a*"));
    EXPECT_TRUE(has_wildcards("a?b"));
    EXPECT_FALSE(has_wildcards("ab"));
    EXPECT_FALSE(has_wildcards(nullptr));
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_scratch_dir(); }
    void TearDown() override
    {
        remove_scratch_dir(dir_);
        unsetenv("temp");
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    std::string dir_;
};

TEST_F(FilesTest, SizesBytesAndCopies)
{
    write_text_file(path("data.bin"), std::string("ab\0c", 4));
    EXPECT_EQ(file_size(path("data.bin").c_str()), 4);
    EXPECT_EQ(file_size(path("missing").c_str()), 0);
    EXPECT_EQ(file_size(path("data.*").c_str()), 0);
    EXPECT_EQ(file_size(""), 0);

    FILE* file = std::fopen(path("data.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read_byte_at(file, 1), 'b');
    EXPECT_EQ(read_byte_at(file, 2), 0);
    EXPECT_EQ(read_byte_at(file, 0), 'a');
    EXPECT_EQ(read_byte_at(file, 4), -1);
    EXPECT_EQ(read_byte_at(file, -1), -1);
    EXPECT_EQ(read_byte_at(nullptr, 0), -1);
    std::fclose(file);

    FILE* out = std::tmpfile();
    EXPECT_EQ(copy_file_to_stream(path("data.bin").c_str(), out, "rb"), 1);
    EXPECT_EQ(copy_file_to_stream(path("missing").c_str(), out, "rb"), 0);
    EXPECT_EQ(copy_file_to_stream(path("data.bin").c_str(), nullptr, "rb"), 0);
    EXPECT_EQ(std::ftell(out), 4);
    EXPECT_EQ(write_text(out, "xyz"), 1);
    EXPECT_EQ(std::ftell(out), 7);
    EXPECT_EQ(write_text(nullptr, "xyz"), 0);
    std::fclose(out);
}

TEST_F(FilesTest, WildcardSearchMatchesTheNamePartWithoutCase)
{
    write_text_file(path("Mailer.EXE"), "12345");
    const struct {
        const char* pattern;
        bool found;
    } cases[] = {{"mailer.exe", false}, {"Mailer.EXE", true}, {"mail*.exe", true},
                 {"MAILER.???", true},  {"*.bat", false},      {"m?iler.exe", true}};
    for (const auto& c : cases) {
        std::uint64_t size = 0;
        EXPECT_EQ(platform_find_file_size(path(c.pattern).c_str(), &size), c.found) << c.pattern;
        EXPECT_EQ(size, c.found ? 5u : 0u) << c.pattern;
    }
}

TEST_F(FilesTest, WriteFileReplacesOrAppends)
{
    const std::string list = path("list.txt");
    EXPECT_EQ(write_file(list.c_str(), "one\n", 4, false), 1);
    EXPECT_EQ(write_file(list.c_str(), "two\n", 4, false), 1);
    EXPECT_EQ(read_text_file(list), "one\ntwo\n");
    chmod(list.c_str(), 0640);
    EXPECT_EQ(write_file(list.c_str(), "new\0x", 5, true), 1);
    EXPECT_EQ(read_text_file(list), std::string("new\0x", 5));
    struct stat info {};
    stat(list.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(write_file("", "x", 1, true), 0);
    EXPECT_EQ(write_file(list.c_str(), nullptr, 1, true), 0);
    EXPECT_EQ(write_file(path("no/such/dir").c_str(), "x", 1, true), 0);
    EXPECT_EQ(read_text_file(list), std::string("new\0x", 5));
}

TEST_F(FilesTest, ReadFileTextReadsEveryByteOrFails)
{
    const std::string list = path("list.txt");
    const std::string content = std::string(5000, 'a') + std::string("\0b\r\n", 4) + std::string(5000, 'c');
    write_text_file(list, content);
    std::string text = "stale";
    EXPECT_TRUE(read_file_text(list.c_str(), &text));
    EXPECT_EQ(text, content);
    for (const std::string& unreadable : {path("missing.txt"), dir_, std::string()}) {
        text = "stale";
        EXPECT_FALSE(read_file_text(unreadable.c_str(), &text)) << unreadable;
        EXPECT_EQ(text, "") << unreadable;
    }
    EXPECT_FALSE(read_file_text(nullptr, &text));
}

TEST_F(FilesTest, TemporaryPaths)
{
    setenv("temp", dir_.c_str(), 1);
    const std::string in_temp = make_temp_path(nullptr, "tmp", 8, true, 1);
    ASSERT_EQ(in_temp.size(), dir_.size() + 1 + 8 + 4) << in_temp;
    EXPECT_EQ(in_temp.substr(0, dir_.size() + 1), dir_ + "/");
    EXPECT_EQ(in_temp.substr(dir_.size() + 1, 8).find_first_not_of("abcdefghijklmnopqrstuvwxyz"),
              std::string::npos);
    EXPECT_EQ(in_temp.substr(in_temp.size() - 4), ".tmp");

    setenv("temp", "relative/dir", 1);
    const char* fallback = make_temp_path(nullptr, "", 6, false, 3);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(std::string(fallback).rfind('/'), std::string(fallback).size() - 7);

    const std::string windowish = dir_ + "\\sub";
    const char* created = make_temp_path(windowish.c_str(), "tmp", 8, true, 1);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(std::string(created).substr(0, dir_.size() + 5), dir_ + "/sub/");
    EXPECT_TRUE(directory_exists((dir_ + "/sub").c_str()));

    EXPECT_EQ(make_temp_path((dir_ + "/absent").c_str(), "tmp", 8, false, 1), nullptr);
    EXPECT_EQ(make_temp_path("c:\\temp", "tmp", 8, true, 1), nullptr);
    EXPECT_EQ(make_temp_path("temp", "tmp", 8, true, 1), nullptr);
    EXPECT_EQ(make_temp_path(dir_.c_str(), "tmp", 0, false, 1), nullptr);
    EXPECT_EQ(make_temp_path(dir_.c_str(), std::string(260, 'e').c_str(), 8, false, 1), nullptr);
}

TEST_F(FilesTest, PrivateFilesAreExclusive)
{
    const std::string target = path("private.tmp");
    FILE* file = create_private_file(target.c_str());
    ASSERT_NE(file, nullptr);
    std::fputs("mail", file);
    std::rewind(file);
    EXPECT_EQ(std::fgetc(file), 'm');
    std::fclose(file);
    struct stat info {};
    stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(create_private_file(target.c_str()), nullptr);

    const std::string link = path("link.tmp");
    ASSERT_EQ(symlink(path("elsewhere").c_str(), link.c_str()), 0);
    EXPECT_EQ(create_private_file(link.c_str()), nullptr);
    EXPECT_FALSE(file_exists(path("elsewhere").c_str()));
    EXPECT_TRUE(file_exists(link.c_str()));
}

}  // namespace
