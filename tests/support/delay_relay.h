#pragma once
// A TCP relay on a loopback port that makes a link with a round trip of
// the given length: each connection to it waits one round trip (the
// handshake) before it reaches the server, and every chunk in either
// direction is held back half a round trip. It counts what the client did:
// connections, round trips (the connection plus each time the client sent
// after hearing from the server) and command lines. Sessions are served
// one after another. With a round trip of 0 it only counts; it can also
// take a line out of what the server sends (a capability to hide).

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

struct RelayCounts {
    int connections = 0;
    int round_trips = 0;
    int commands = 0;
    std::string client_bytes;  // everything the clients sent, in order
};

struct DelayRelay {
    int listener = -1;
    int port = 0;
    int upstream_port = 0;
    int round_trip_ms = 0;
    // Set before the start: every occurrence of this line (with its CR LF)
    // in a chunk from the server is left out; empty: none.
    std::string hidden_server_line;
    std::atomic<bool> stopping{false};
    std::mutex lock;
    RelayCounts counts;
    std::thread thread;
};

// Listens on a free loopback port and relays to 127.0.0.1:upstream_port.
bool start_delay_relay(DelayRelay* relay, int upstream_port, int round_trip_ms);
// The counts since the last call (or the start); they start again from 0.
RelayCounts take_relay_counts(DelayRelay* relay);
void stop_delay_relay(DelayRelay* relay);
