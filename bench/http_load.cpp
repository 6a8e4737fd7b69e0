/*
 * Puts GET and POST load on a local web server and reports how much of it was answered properly.
 * wrk_rate runs wrk through the shell and picks the rate out of its text. run_posts starts the
 * poster threads, which draw post numbers from a shared counter and send each post through
 * exchange on its own connection.
 */
#include "bench/http_load.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/loopback.h"

namespace {

std::string run_and_read(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char chunk[4096];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    // Output of a command that failed is dropped, so wrk_rate finds no rate in it and returns 0.
    return pclose(pipe) == 0 ? output : std::string();
}

// The whole response to one request on a fresh connection; empty on failure.
std::string exchange(int port, const std::string& request)
{
    const int fd = connect_to_loopback(port);
    if (fd < 0)
        return std::string();
    // The limit of 30 seconds holds for each recv, not for the whole response. When it runs out,
    // the loop ends with what has arrived so far.
    timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string response;
    // MSG_NOSIGNAL turns a connection closed by the server into an error here; SIGPIPE would end
    // the whole benchmark.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char chunk[16384];
        ssize_t got = 0;
        while ((got = recv(fd, chunk, sizeof chunk, 0)) > 0)
            response.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return response;
}

}  // namespace

double wrk_rate(int port, const std::string& target, int seconds)
{
    const std::string output = run_and_read("wrk -t2 -c8 -d" + std::to_string(seconds) + "s 'http://127.0.0.1:" +
                                            std::to_string(port) + target + "' 2>&1");
    const size_t rate_at = output.find("Requests/sec:");
    if (rate_at == std::string::npos || output.find("Non-2xx") != std::string::npos ||
        output.find("Socket errors") != std::string::npos) {
        fprintf(stderr, "wrk on %s:\n%s\n", target.c_str(), output.c_str());
        return 0;
    }
    // 13 is the length of "Requests/sec:", and strtod skips the blanks before the number.
    return std::strtod(output.c_str() + rate_at + 13, nullptr);
}

PostResult run_posts(int port, const PostLoad& load)
{
    std::atomic<int> next{0};
    std::atomic<int> accepted{0};
    const std::string head = "POST " + load.target + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                             "\r\nContent-Type: " + load.content_type + "\r\nContent-Length: ";
    auto poster = [&] {
        // Each number is handed out once, whichever thread asks. Every thread stops at its first
        // number past the end, so 500 posts and 20 posters leave the counter at 520. load.body is
        // called from several threads at once and must allow that.
        for (int n; (n = next++) < load.posts;) {
            const std::string body = load.body(n);
            const std::string response =
                exchange(port, head + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            if (response.starts_with("HTTP/1.0 200") && response.find(load.success_mark) != std::string::npos)
                ++accepted;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < load.posters; ++i)
        threads.emplace_back(poster);
    for (std::thread& thread : threads)
        thread.join();
    PostResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.accepted = accepted;
    return result;
}
