// The install script run by a normal user (nobody, when the test runs as
// root) on a machine that lacks packages: a dpkg-query on PATH reports
// nothing installed, and sudo is missing, asks for a password, or runs
// without one. The script names what is missing and the command to run as
// root, or installs through sudo -n; it never ends in "command not found".

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Reports every package asked for as not installed.
constexpr char kNothingInstalled[] = "#!/bin/sh\nexit 1\n";
// Reports every package asked for (after -W and -f=...) as installed.
constexpr char kAllInstalled[] = "#!/bin/sh\nshift 2\nfor p; do echo \"$p install ok installed\"; done\n";
// sudo stand-ins; each keeps its arguments, one call a line.
constexpr char kSudoAsksPassword[] =
    "#!/bin/sh\necho \"$*\" >>\"$SUDO_LOG\"\necho 'sudo: a password is required' >&2\nexit 1\n";
constexpr char kSudoWithoutPassword[] = "#!/bin/sh\necho \"$*\" >>\"$SUDO_LOG\"\nexit 0\n";

void write_program(const std::string& path, const std::string& text)
{
    write_text_file(path, text);
    chmod(path.c_str(), 0755);
}

struct Case {
    const char* name;
    const char* dpkg_query;
    const char* sudo;  // null: none on PATH
    int exit_code;
    const char* sudo_calls;  // how the log starts; "": sudo never called
    bool installs;           // through sudo; else the user is told what to run
};

}  // namespace

TEST(InstallDeps, NormalUserIsToldWhatToRunAsRoot)
{
    const std::string install = "apt-get update && apt-get install -y --no-install-recommends g++ cmake make";
    const Case cases[] = {
        {"no sudo", kNothingInstalled, nullptr, 1, "", false},
        {"sudo asks for a password", kNothingInstalled, kSudoAsksPassword, 1, "-n true\n", false},
        {"sudo without a password", kNothingInstalled, kSudoWithoutPassword, 0,
         "-n true\n-n env DEBIAN_FRONTEND=noninteractive apt-get update -qq\n", true},
        {"nothing missing", kAllInstalled, kSudoAsksPassword, 0, "", false},
    };
    for (const Case& c : cases) {
        const std::string dir = make_scratch_dir();
        ASSERT_FALSE(dir.empty());
        // The user the script runs as writes the sudo log.
        chmod(dir.c_str(), 0777);
        const std::string bin = dir + "/bin";
        mkdir(bin.c_str(), 0755);
        write_program(bin + "/dpkg-query", c.dpkg_query);
        if (c.sudo) {
            write_program(bin + "/sudo", c.sudo);
        }
        const std::string log = dir + "/sudo.log";
        const std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        write_program(dir + "/run", "#!/bin/sh\nexec " + as_user + "bash " + TEST_SOURCE_DIR +
                                        "/scripts/install-deps.sh\n");
        const ChildResult result =
            run_program(dir + "/run", {"PATH=" + bin + ":/usr/sbin:/usr/bin:/sbin:/bin", "SUDO_LOG=" + log}, "", dir);
        EXPECT_TRUE(result.exited) << c.name;
        EXPECT_EQ(result.exit_code, c.exit_code) << c.name << "\n" << result.err;
        EXPECT_THAT(result.err, Not(HasSubstr("command not found"))) << c.name;
        const std::string calls = access(log.c_str(), F_OK) == 0 ? read_text_file(log) : "";
        EXPECT_EQ(calls.substr(0, std::string(c.sudo_calls).size()), c.sudo_calls) << c.name << "\n" << calls;
        EXPECT_EQ(calls.empty(), *c.sudo_calls == '\0') << c.name << "\n" << calls;
        if (c.installs) {
            EXPECT_THAT(calls, HasSubstr("-n env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "
                                         "--no-install-recommends g++ cmake make"))
                << c.name;
        } else {
            EXPECT_EQ(calls.find("apt-get"), std::string::npos) << c.name;
        }
        if (c.exit_code != 0) {
            EXPECT_THAT(result.err, HasSubstr("missing Debian packages: g++ cmake make")) << c.name;
            EXPECT_THAT(result.err, HasSubstr("Run this as root")) << c.name;
            EXPECT_THAT(result.err, HasSubstr(install)) << c.name;
        }
        remove_scratch_dir(dir);
    }
}
