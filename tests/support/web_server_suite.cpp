/*
 * Keeps at most one running web server per kind in a map that the tests of a suite share. SetUp
 * fills the entry for the test's parameter when it is absent, server() reads it, and TearDown
 * searches that server's log after each test. TearDownTestSuite stops the servers and empties the
 * map, so a later suite in the same binary starts its own.
 */
#include "tests/support/web_server_suite.h"

#include <map>

#include "tests/support/scratch_dir.h"

namespace {

struct RunningServer {
    std::string dir;
    WebServer server;
};

std::map<WebServerKind, RunningServer>& running_servers()
{
    static std::map<WebServerKind, RunningServer> servers;
    return servers;
}

}  // namespace

void WebServerTest::TearDownTestSuite()
{
    for (auto& [kind, running] : running_servers()) {
        stop_web_server(&running.server);
        remove_scratch_dir(running.dir);
    }
    running_servers().clear();
}

void WebServerTest::SetUp()
{
    if (running_servers().contains(GetParam()))
        return;
    RunningServer running;
    running.dir = make_scratch_dir();
    ASSERT_FALSE(running.dir.empty());
    if (!start_web_server(running.dir + "/runtime", &running.server, GetParam())) {
        // The log is taken before the directory that holds the runtime is removed.
        const std::string log = web_server_log(running.server);
        remove_scratch_dir(running.dir);
        FAIL() << web_server_name(GetParam()) << " did not start\n" << log;
    }
    // Stored only after a successful start: after a failure the next test tries again, and
    // TearDown finds no entry. prepare_runtime comes later because server() looks the entry up
    // with at().
    running_servers().emplace(GetParam(), running);
    prepare_runtime(server());
}

void WebServerTest::TearDown()
{
    const auto running = running_servers().find(GetParam());
    if (running == running_servers().end())
        return;
    const std::string log = web_server_log(running->second.server);
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(log.find(report), std::string::npos) << log;
}

const WebServer& WebServerTest::server() const { return running_servers().at(GetParam()).server; }

std::string web_server_test_name(const ::testing::TestParamInfo<WebServerKind>& info)
{
    return web_server_name(info.param);
}

void PrintTo(WebServerKind kind, std::ostream* out) { *out << web_server_name(kind); }
