#pragma once
// Tests run against every web server of the recipes in web/: a fixture
// parameterised over the kinds. Each server is started on the first test
// that needs it, with a runtime directory of its own, and kept for the
// rest of the test binary's suite.
//
//   class BookTest : public WebServerTest {};
//   TEST_P(BookTest, Shows) { http_get(server().port, "/cgi-bin/brindle"); }
//   INSTANTIATE_TEST_SUITE_P(Recipes, BookTest, ::testing::ValuesIn(kWebServerKinds), web_server_test_name);

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/web_server.h"

class WebServerTest : public ::testing::TestWithParam<WebServerKind> {
protected:
    static void TearDownTestSuite();
    // Starts this test's server unless it runs already; a test failure
    // (with the server's log) when it cannot be started.
    void SetUp() override;
    // A test failure when the server's log holds a sanitizer report: the
    // programs' standard error goes there.
    void TearDown() override;
    // Called once for each server, after it has started and before any
    // request reaches it: the place for files the runtime needs first.
    virtual void prepare_runtime(const WebServer&) {}

    const WebServer& server() const;
};

// "lighttpd", "apache" or "nginx", for test names and messages.
std::string web_server_test_name(const ::testing::TestParamInfo<WebServerKind>& info);
void PrintTo(WebServerKind kind, std::ostream* out);
