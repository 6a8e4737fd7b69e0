#include "tests/support/web_server.h"

#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback.h"
#include "tests/support/server_process.h"

namespace {

constexpr char kLighttpdProgram[] = "/usr/sbin/lighttpd";

bool prepare_runtime(const std::string& runtime_dir, int port)
{
    const std::string command = "RUNTIME_DIR='" + runtime_dir + "' PORT=" + std::to_string(port) + " BIN_DIR='" +
                                TEST_BINARY_DIR + "' bash '" + TEST_SOURCE_DIR +
                                "/scripts/run.sh' --prepare-only >/dev/null";
    return std::system(command.c_str()) == 0;
}

}  // namespace

bool start_web_server(const std::string& runtime_dir, WebServer* server)
{
    server->port = free_loopback_port();
    server->runtime = runtime_dir;
    if (server->port == 0 || !prepare_runtime(runtime_dir, server->port)) {
        return false;
    }
    return start_server_process(kLighttpdProgram, {"-D", "-f", runtime_dir + "/lighttpd.conf"}, "", server->port,
                                &server->pid);
}

void stop_web_server(WebServer* server) { stop_server_process(&server->pid); }

std::string http_get(int port, const std::string& target)
{
    const int fd = connect_to_loopback(port);
    if (fd < 0) {
        return std::string();
    }
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    const std::string request = "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    std::string response;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = recv(fd, chunk, sizeof(chunk), 0)) > 0) {
            response.append(chunk, static_cast<size_t>(got));
        }
    }
    close(fd);
    return response;
}
