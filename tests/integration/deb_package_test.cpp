// The Debian package as an operator gets it: cpack builds it from this
// build, dpkg-deb lists the tree and the declared dependencies, and both
// programs, unpacked with dpkg -x into a scratch root, run from there: the
// console banner when started by hand, a page when started as CGI.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/brindle_site.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

// Standard output of a shell command; its standard error goes to the
// test's output.
std::string output_of(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    pclose(pipe);
    return output;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The Debian packages that hold the shared libraries the program loads,
// found by dpkg from the files ldd resolves (under either name of a merged
// /usr).
std::set<std::string> packages_of_loaded_libraries(const std::string& program)
{
    const std::string script =
        "ldd '" + program + "' | awk '/=>/ { print $3 } !/=>/ && $1 ~ /^\\// { print $1 }' | while read -r lib; do"
        "  real=$(realpath \"$lib\");"
        "  for path in \"$lib\" \"$real\" \"${real#/usr}\"; do"
        "    owner=$(dpkg -S \"$path\" 2>/dev/null) && { echo \"${owner%%:*}\"; break; };"
        "  done || echo \"unowned:$lib\";"
        "done";
    std::set<std::string> packages;
    for (const std::string& line : lines_of(output_of(script)))
        packages.insert(line);
    return packages;
}

// The package names of a Depends field ("libc6 (>= 2.34), libsodium23 ...").
std::set<std::string> depended_packages(const std::string& depends)
{
    std::set<std::string> packages;
    std::istringstream in(depends);
    for (std::string entry; std::getline(in, entry, ',');) {
        const size_t start = entry.find_first_not_of(' ');
        if (start != std::string::npos)
            packages.insert(entry.substr(start, entry.find_first_of(" (:", start) - start));
    }
    return packages;
}

class DebPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        ASSERT_FALSE(dir_.empty());
        const std::string log = dir_ + "/cpack.log";
        const std::string command =
            "cpack --config '" CPACK_CONFIG_FILE "' -G DEB -B '" + dir_ + "/out' >'" + log + "' 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << read_text_file(log);
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_ + "/out")) {
            if (entry.path().extension() == ".deb")
                package_ = entry.path();
        }
        ASSERT_FALSE(package_.empty()) << read_text_file(log);
    }
    void TearDown() override { remove_scratch_dir(dir_); }

    std::string dir_;
    std::string package_;
};

TEST_F(DebPackage, HoldsTheProgramsSheetsRecipesAndReadmeAndRunsFromTheUnpackedTree)
{
    const std::vector<std::string> listing = lines_of(output_of("dpkg-deb -c '" + package_ + "'"));
    const struct {
        const char* path;
        const char* mode;
    } entries[] = {
        {"./usr/lib/cgi-bin/brindle", "-rwxr-xr-x"},
        {"./usr/lib/cgi-bin/wrenly", "-rwxr-xr-x"},
        {"./usr/share/wrenly-brindle/css/Brindle.css", "-rw-r--r--"},
        {"./usr/share/wrenly-brindle/css/Wrenly.css", "-rw-r--r--"},
        {"./usr/share/wrenly-brindle/favicon.ico", "-rw-r--r--"},
        {"./usr/share/wrenly-brindle/index.html", "-rw-r--r--"},
        {"./usr/share/wrenly-brindle/lighttpd.conf.in", "-rw-r--r--"},
        {"./usr/share/wrenly-brindle/apache.conf.in", "-rw-r--r--"},
        {"./usr/share/wrenly-brindle/nginx.conf.in", "-rw-r--r--"},
        {"./usr/share/doc/wrenly-brindle/README.md", "-rw-r--r--"},
    };
    for (const auto& entry : entries) {
        const auto found = std::find_if(listing.begin(), listing.end(), [&](const std::string& line) {
            return line.ends_with(std::string(" ") + entry.path);
        });
        ASSERT_NE(found, listing.end()) << entry.path;
        EXPECT_TRUE(found->starts_with(entry.mode)) << *found;
        EXPECT_THAT(*found, HasSubstr("root/root")) << *found;
    }

    const std::string root = dir_ + "/root";
    ASSERT_EQ(std::system(("dpkg -x '" + package_ + "' '" + root + "'").c_str()), 0);
    const std::set<std::string> depends = depended_packages(output_of("dpkg-deb -f '" + package_ + "' Depends"));
    EXPECT_THAT(depends, ::testing::Contains("libsodium23"));
    const std::string cgi_bin = root + "/usr/lib/cgi-bin";
    for (const char* program : {"brindle", "wrenly"}) {
        for (const std::string& needed : packages_of_loaded_libraries(cgi_bin + "/" + program)) {
            EXPECT_THAT(depends, ::testing::Contains(needed)) << program << " loads a library of " << needed;
        }
    }

    const struct {
        const char* program;
        const char* banner;
        const char* page;
        const char* file_made;
    } programs[] = {
        {"brindle", "Brindle v1.10", "Welcome to Brindle. I hope you find this guestbook useful", "Brindle.dat"},
        {"wrenly", "A simple CGI-mode POP3 email client", "NAME=\"password\"", "Wrenly.ini"},
    };
    for (const auto& p : programs) {
        const std::string path = cgi_bin + "/" + p.program;
        const ChildResult console = run_program(path, {});
        EXPECT_EQ(console.exit_code, 0) << p.program << console.err;
        EXPECT_THAT(console.out, HasSubstr(p.banner)) << p.program << "\n" << console.out;

        const std::string query = "confirm=yes&ft=" + brindle_forgery_token(cgi_bin, "Brindle", "create");
        const ChildResult page = run_program(
            path, {"REQUEST_METHOD=GET", "QUERY_STRING=" + query, "REMOTE_ADDR=127.0.0.1", "HTTP_HOST=localhost",
                   "REQUEST_URI=/cgi-bin/" + std::string(p.program), "SCRIPT_NAME=/cgi-bin/" + std::string(p.program)});
        EXPECT_EQ(page.exit_code, 0) << p.program << page.err;
        EXPECT_THAT(page.out, HasSubstr("Content-")) << p.program << "\n" << page.out;
        EXPECT_THAT(page.out, HasSubstr(p.page)) << p.program << "\n" << page.out;
        EXPECT_TRUE(fs::exists(cgi_bin + "/" + p.file_made)) << p.program;
    }
}

}  // namespace
