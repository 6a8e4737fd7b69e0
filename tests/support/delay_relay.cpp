/*
 * Stands between a client and a server on loopback, delays what passes and counts what the client
 * does. A single thread runs serve, which accepts a connection and stays in relay_session until it
 * ends. There, received bytes join the queue of their direction with a due time, and deliver_due
 * sends them on. The counts are shared with the test's thread under lock, while the ports, the
 * delay and the hidden line are read without it and must be set before the thread starts.
 */
#include "tests/support/delay_relay.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each chunk is due a fixed time after it was received, so a queue is in order of due time and
// only its front needs checking.
struct Chunk {
    Clock::time_point due;
    std::string bytes;
};

// One direction of a session: what waits to be delivered to fd.
struct Direction {
    int fd = -1;
    std::deque<Chunk> queue;
    // No more chunks will come from the other side, but those in the queue are still to be
    // delivered.
    bool source_closed = false;
};

bool write_all(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // receiver into an error instead of a SIGPIPE that would end the test process.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Delivers the chunks that are due; false when the receiver is gone.
bool deliver_due(Direction* direction)
{
    const auto now = Clock::now();
    while (!direction->queue.empty() && direction->queue.front().due <= now) {
        if (!write_all(direction->fd, direction->queue.front().bytes))
            return false;
        direction->queue.pop_front();
    }
    return true;
}

int poll_timeout_ms(const Direction& a, const Direction& b)
{
    // Waits at most about 100 ms even with empty queues, so that the session notices stopping.
    auto next = Clock::now() + std::chrono::milliseconds(100);
    for (const Direction* d : {&a, &b})
        if (!d->queue.empty())
            next = std::min(next, d->queue.front().due);
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    // The cast cuts off fractions, so 4.6 ms left gives 4 and the added 1 makes 5, which wakes
    // after the chunk is due instead of spinning just before it. An overdue chunk gives 0.
    return static_cast<int>(std::max<long>(0, wait + 1));
}

void erase_all(std::string* text, const std::string& part)
{
    // An empty part would be found at every position and erase nothing, so the loop would never
    // end.
    if (part.empty())
        return;
    for (size_t at = text->find(part); at != std::string::npos; at = text->find(part, at))
        text->erase(at, part.size());
}

void count_client_bytes(DelayRelay* relay, const std::string& bytes, bool* server_spoke)
{
    std::lock_guard<std::mutex> guard(relay->lock);
    relay->counts.client_bytes += bytes;
    relay->counts.commands += static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
    // Several chunks in a row from the client count once. After the connection (1) and a greeting,
    // two commands sent without waiting make 2, and the next one after a reply makes 3.
    if (*server_spoke)
        ++relay->counts.round_trips;
    *server_spoke = false;
}

// Relays one session until both sides are done.
void relay_session(DelayRelay* relay, int client)
{
    {
        std::lock_guard<std::mutex> guard(relay->lock);
        ++relay->counts.connections;
        ++relay->counts.round_trips;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(relay->round_trip_ms));
    const int server = connect_to_loopback(relay->upstream_port);
    if (server < 0)
        return;
    // Half the round trip in microseconds, so odd values are not rounded: 5 ms gives 2500.
    const auto one_way = std::chrono::microseconds(relay->round_trip_ms * 500);
    Direction to_server;
    to_server.fd = server;
    Direction to_client;
    to_client.fd = client;
    bool server_spoke = false;
    bool alive = true;
    while (alive && !relay->stopping) {
        // A side that closed is passed on once what it sent is delivered.
        if ((to_server.source_closed && to_server.queue.empty()) || (to_client.source_closed && to_client.queue.empty()))
            break;
        // A side that has closed is no longer polled for input, since its end of stream would be
        // reported every time.
        pollfd fds[2] = {{client, static_cast<short>(to_server.source_closed ? 0 : POLLIN), 0},
                         {server, static_cast<short>(to_client.source_closed ? 0 : POLLIN), 0}};
        if (poll(fds, 2, poll_timeout_ms(to_server, to_client)) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // Hang-ups and errors also lead to recv, whose result of 0 or less marks the side as
            // closed.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Direction& onward = i == 0 ? to_server : to_client;
            char buffer[65536];
            const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                onward.source_closed = true;
                continue;
            }
            std::string bytes(buffer, static_cast<size_t>(n));
            if (i == 0) {
                count_client_bytes(relay, bytes, &server_spoke);
            } else {
                // Counts as an answer even if erase_all then leaves nothing of the chunk; an empty
                // chunk is queued and sends no bytes.
                server_spoke = true;
                erase_all(&bytes, relay->hidden_server_line);
            }
            onward.queue.push_back(Chunk{Clock::now() + one_way, bytes});
        }
        alive = deliver_due(&to_server) && deliver_due(&to_client);
    }
    // Only the server's socket is closed here; the client's belongs to serve.
    close(server);
}

void serve(DelayRelay* relay)
{
    while (!relay->stopping) {
        pollfd listening{relay->listener, POLLIN, 0};
        // Polling with a limit, instead of blocking in accept, lets the loop see stopping.
        if (poll(&listening, 1, 100) <= 0)
            continue;
        const int client = accept(relay->listener, nullptr, nullptr);
        if (client < 0)
            continue;
        relay_session(relay, client);
        close(client);
    }
}

}  // namespace

bool start_delay_relay(DelayRelay* relay, int upstream_port, int round_trip_ms)
{
    relay->upstream_port = upstream_port;
    relay->round_trip_ms = round_trip_ms;
    relay->listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname reads it back. After a
    // failure stop_delay_relay still closes the listener.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (relay->listener < 0 || bind(relay->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(relay->listener, 16) != 0 ||
        getsockname(relay->listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    relay->port = ntohs(address.sin_port);
    // The thread keeps the pointer, so the relay must stay in place until stop_delay_relay has
    // joined it.
    relay->thread = std::thread(serve, relay);
    return true;
}

RelayCounts take_relay_counts(DelayRelay* relay)
{
    std::lock_guard<std::mutex> guard(relay->lock);
    // Copy and reset happen under one lock, so nothing counted between two calls is lost.
    RelayCounts counts = relay->counts;
    relay->counts = RelayCounts{};
    return counts;
}

void stop_delay_relay(DelayRelay* relay)
{
    // The thread must have ended before the listener it polls is closed. The flag stays set, so
    // another start needs a new DelayRelay.
    relay->stopping = true;
    if (relay->thread.joinable())
        relay->thread.join();
    if (relay->listener >= 0)
        close(relay->listener);
    relay->listener = -1;
}
