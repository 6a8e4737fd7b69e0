#pragma once
// A real lighttpd for tests: the run command's runtime directory and
// configuration (scripts/run.sh --prepare-only with the programs of this
// build) on a free loopback port, and a plain HTTP/1.0 GET.

#include <string>
#include <sys/types.h>

struct WebServer {
    pid_t pid = -1;
    int port = 0;
    std::string runtime;  // the runtime directory; programs in runtime/cgi-bin
};

// Prepares the runtime in runtime_dir and starts lighttpd in the
// foreground; returns once it accepts connections (at most about 10
// seconds). False, with nothing left running, when anything fails.
bool start_web_server(const std::string& runtime_dir, WebServer* server);

// Stops the server and waits for it; nothing when it is not running.
void stop_web_server(WebServer* server);

// The whole response (status line, header lines, body) to a GET of target
// (path and query) on 127.0.0.1:port; empty when the connection fails. Each
// read waits at most 10 seconds.
std::string http_get(int port, const std::string& target);
