#pragma once
// A scripted mail server on a free loopback port, for the faults a real
// server will not produce on demand: a pause in the middle of a reply, a
// reply cut at a given byte, a dropped connection, a late reply. It accepts
// one connection and plays its steps in order on a thread of its own.
//
//   ScriptedServer server({respond("+OK ready\r\n"), expect_line(), respond("+O"), pause_ms(2000), respond("K\r\n")});
//   ... connect to 127.0.0.1, server.port() ...
//   EXPECT_EQ(server.finish(), "USER ann\r\n");

#include <string>
#include <thread>
#include <vector>

struct ScriptStep {
    enum class Kind { kSend, kPause, kExpectLine, kClose };
    Kind kind;
    std::string text;  // kSend: the bytes
    int milliseconds;  // kPause: the pause
};

ScriptStep respond(const std::string& bytes);
ScriptStep pause_ms(int milliseconds);
// Waits (up to 30 seconds) for one line from the client, through its LF.
ScriptStep expect_line();
// Closes the connection; the script ends.
ScriptStep close_connection();

class ScriptedServer {
public:
    // Listens at once; plays the steps on the first connection. After the
    // last step the server reads what else the client sends until it closes.
    explicit ScriptedServer(std::vector<ScriptStep> steps);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    int port() const { return port_; }
    // Waits for the script to end (the client must have closed or the
    // script closed) and returns every byte the client sent.
    std::string finish();

private:
    void play(std::vector<ScriptStep> steps);

    int listener_ = -1;
    int port_ = 0;
    std::string received_;
    std::thread thread_;
};
