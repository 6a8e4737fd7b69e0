#include "tests/support/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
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

bool send_all(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

}  // namespace

ScriptStep respond(const std::string& bytes) { return {ScriptStep::Kind::kSend, bytes, 0, nullptr}; }
ScriptStep respond_repeated(const std::string& bytes, int times)
{
    ScriptStep step = respond(bytes);
    step.repeats = times;
    return step;
}
ScriptStep pause_ms(int milliseconds) { return pause_us(milliseconds * 1000); }
ScriptStep pause_us(int microseconds) { return {ScriptStep::Kind::kPause, "", microseconds, nullptr}; }
ScriptStep expect_line() { return {ScriptStep::Kind::kExpectLine, "", 0, nullptr}; }
ScriptStep close_connection() { return {ScriptStep::Kind::kClose, "", 0, nullptr}; }
ScriptStep answer_lines(LineAnswer answer) { return {ScriptStep::Kind::kAnswerLines, "", 0, std::move(answer)}; }

std::vector<ScriptStep> respond_bytewise(const std::string& bytes)
{
    std::vector<ScriptStep> steps;
    for (const char byte : bytes) {
        steps.push_back(respond(std::string(1, byte)));
        // Long enough for the reader to see each byte alone, short enough
        // that a whole message stays far inside a one-second deadline.
        steps.push_back(pause_us(100));
    }
    return steps;
}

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
    // Small sends go out at once, as a server's separate writes would.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (play_steps(fd, steps)) {
        while (receive_some(fd, received_)) {
        }
    }
    close(fd);
}

bool ScriptedServer::next_line(int fd, std::string* line)
{
    size_t end;
    while ((end = received_.find('\n', line_start_)) == std::string::npos && receive_some(fd, received_)) {
    }
    if (end == std::string::npos) {
        line_start_ = received_.size();
        return false;
    }
    *line = received_.substr(line_start_, end + 1 - line_start_);
    line_start_ = end + 1;
    return true;
}

bool ScriptedServer::play_steps(int fd, const std::vector<ScriptStep>& steps)
{
    for (const ScriptStep& step : steps) {
        std::string line;
        switch (step.kind) {
        case ScriptStep::Kind::kSend:
            for (int sent = 0; sent < step.repeats && send_all(fd, step.text); ++sent) {
            }
            break;
        case ScriptStep::Kind::kPause:
            std::this_thread::sleep_for(std::chrono::microseconds(step.microseconds));
            break;
        case ScriptStep::Kind::kExpectLine:
            next_line(fd, &line);
            break;
        case ScriptStep::Kind::kClose:
            return false;
        case ScriptStep::Kind::kAnswerLines:
            while (next_line(fd, &line)) {
                if (!play_steps(fd, step.answer(line)))
                    return false;
            }
            break;
        }
    }
    return true;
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
