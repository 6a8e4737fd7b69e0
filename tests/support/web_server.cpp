#include "tests/support/web_server.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kStartPolls = 200;
constexpr int kPollMicroseconds = 50000;

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port the kernel just handed out; lighttpd binds it a moment later.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof(address);
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        close(fd);
    }
    return port;
}

int connect_to(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return -1;
    }
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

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
    server->port = free_port();
    server->runtime = runtime_dir;
    if (server->port == 0 || !prepare_runtime(runtime_dir, server->port)) {
        return false;
    }
    const std::string config = runtime_dir + "/lighttpd.conf";
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("lighttpd", "lighttpd", "-D", "-f", config.c_str(), static_cast<char*>(nullptr));
        execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    server->pid = pid;
    for (int i = 0; i < kStartPolls; ++i) {
        const int fd = connect_to(server->port);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            server->pid = -1;
            return false;
        }
        usleep(kPollMicroseconds);
    }
    stop_web_server(server);
    return false;
}

void stop_web_server(WebServer* server)
{
    if (server->pid <= 0) {
        return;
    }
    kill(server->pid, SIGTERM);
    waitpid(server->pid, nullptr, 0);
    server->pid = -1;
}

std::string http_get(int port, const std::string& target)
{
    const int fd = connect_to(port);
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
