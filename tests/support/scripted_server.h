#pragma once
// A scripted mail server on a free loopback port, for the faults a real
// server will not produce on demand: a pause in the middle of a reply, a
// reply cut at a given byte, a dropped connection, a late reply. It accepts
// one connection and plays its steps in order on a thread of its own.
//
//   ScriptedServer server({respond("+OK ready\r\n"), expect_line(), respond("+O"), pause_ms(2000), respond("K\r\n")});
//   ... connect to 127.0.0.1, server.port() ...
//   EXPECT_EQ(server.finish(), "USER ann\r\n");

#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ScriptStep;
// The steps that answer one line from the client (LF included).
using LineAnswer = std::function<std::vector<ScriptStep>(const std::string& line)>;

struct ScriptStep {
    enum class Kind { kSend, kPause, kExpectLine, kClose, kAnswerLines };
    Kind kind;
    std::string text;    // kSend: the bytes
    int microseconds;    // kPause: the pause
    LineAnswer answer;   // kAnswerLines
    int repeats = 1;     // kSend: how many times the bytes go out
};

ScriptStep respond(const std::string& bytes);
// The bytes times times over (until the client closes), without holding
// them times over: a reply far larger than the test's memory should be.
ScriptStep respond_repeated(const std::string& bytes, int times);
ScriptStep pause_ms(int milliseconds);
ScriptStep pause_us(int microseconds);
// Waits (up to 30 seconds) for one line from the client, through its LF.
ScriptStep expect_line();
// Closes the connection; the script ends.
ScriptStep close_connection();
// Plays answer's steps for each line the client sends from here on, until
// the client closes or an answer closes the connection: a server that
// follows the client's dialogue, whatever order its commands come in.
ScriptStep answer_lines(LineAnswer answer);
// The bytes one at a time, with a short pause after each, so that each
// arrives in a receive of its own.
std::vector<ScriptStep> respond_bytewise(const std::string& bytes);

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
    // Plays the steps on fd; false once the connection is closed.
    bool play_steps(int fd, const std::vector<ScriptStep>& steps);
    // Waits for the next line from the client; false at close or after the
    // wait. *line gets it, LF included.
    bool next_line(int fd, std::string* line);

    int listener_ = -1;
    int port_ = 0;
    std::string received_;
    size_t line_start_ = 0;  // where the next unread line of received_ starts
    std::thread thread_;
};
