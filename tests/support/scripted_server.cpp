#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr int kWaitMs = 30000;

// Appends what arrives within the wait to received; false at close, error
// or after the wait.
bool receive_some(int fd, std::string& received)
{
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, kWaitMs) <= 0)
        return false;
    char buffer[65536];
    const ssize_t count = recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0)
        return false;
    received.append(buffer, static_cast<size_t>(count));
    return true;
}

void send_all(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return;
        sent += static_cast<size_t>(count);
    }
}

}  // namespace

ScriptStep respond(const std::string& bytes) { return {ScriptStep::Kind::kSend, bytes, 0}; }
ScriptStep pause_ms(int milliseconds) { return {ScriptStep::Kind::kPause, "", milliseconds}; }
ScriptStep expect_line() { return {ScriptStep::Kind::kExpectLine, "", 0}; }
ScriptStep close_connection() { return {ScriptStep::Kind::kClose, "", 0}; }

ScriptedServer::ScriptedServer(std::vector<ScriptStep> steps)
{
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ >= 0 && bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        listen(listener_, 1) == 0 && getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
    thread_ = std::thread(&ScriptedServer::play, this, std::move(steps));
}

ScriptedServer::~ScriptedServer() { finish(); }

void ScriptedServer::play(std::vector<ScriptStep> steps)
{
    pollfd entry{listener_, POLLIN, 0};
    if (port_ == 0 || poll(&entry, 1, kWaitMs) <= 0)
        return;
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0)
        return;
    bool open = true;
    size_t line_start = 0;
    for (const ScriptStep& step : steps) {
        if (step.kind == ScriptStep::Kind::kSend) {
            send_all(fd, step.text);
        } else if (step.kind == ScriptStep::Kind::kPause) {
            std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
        } else if (step.kind == ScriptStep::Kind::kExpectLine) {
            size_t end;
            while ((end = received_.find('\n', line_start)) == std::string::npos && receive_some(fd, received_)) {
            }
            line_start = end == std::string::npos ? received_.size() : end + 1;
        } else {
            open = false;
            break;
        }
    }
    while (open && receive_some(fd, received_)) {
    }
    close(fd);
}

std::string ScriptedServer::finish()
{
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
    listener_ = -1;
    return received_;
}
