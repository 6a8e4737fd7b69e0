#pragma once
// The client side of POP3 over a SocketTransport: one operation per command,
// the multi-line reader for LIST, TOP and RETR, a RETR that writes the
// message to a file, a one-message header cache, message sizes from LIST
// and an optional command log in the event log.
//
// Replies are read whole by protocol rules, each within the transport's
// reply deadline. A single-line reply is a success when it arrived, is not
// empty and its status line does not contain "-ERR" (USER and PASS also
// refuse "-err" in any letter case). Single-line replies are returned in
// the transport's reply text (SocketTransport::reply_buffer), which the next
// reply replaces.
//
// A command whose text or argument holds CR or LF, or that would reach 256
// characters, is not sent and the operation fails.
//
// Pipelining (RFC 2449): after pop3_capa found PIPELINING, send_pipelined
// sends a batch of commands together and keeps their replies; the
// operations below that send one of those commands next take its kept
// reply instead of a round trip and give the same result (a single-line
// one then in the client's own text, not the transport's reply text).
//
// Multi-line results (LIST without a number, TOP, RETR) live in storage
// shared by all clients of the process: the status line with its CR LF,
// then the data lines with their line ends, dot-stuffing undone, the
// terminating "." line left out. A result stays valid until the next
// multi-line read of any client; it may hold NUL bytes, so its length is
// multiline_result_length().

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "webmail/mail/socket_transport.h"

namespace wrenly {

inline constexpr int kPop3Port = 110;
// Commands (without CR LF) stay below this length.
inline constexpr int kCommandCapacity = 256;
// A command name given to send_command_with_number stays below this length.
inline constexpr int kCommandNameCapacity = 20;
// Commands up to this many bytes go out in one write: less than any socket
// buffer holds, so the write ends even while the server waits for its
// replies to be read.
inline constexpr size_t kPipelineBatchBytes = 4096;

// The command lines the operations send for message n, for a batch of
// send_pipelined: "TOP n 0" (pop3_top, header_block) and "NAME n" (LIST n,
// UIDL n, DELE n).
std::string top_command(int n);
std::string numbered_command(const char* name, int n);

class Pop3Client : public SocketTransport {
public:
    // Port 110, not logged in, no cache, no log.
    Pop3Client();
    // Closes the connection and clears the cache.
    ~Pop3Client() override;

    // USER name: 1 when the reply is a success, else 0. Clears logged in
    // first.
    int pop3_user(const char* user);
    // PASS password: 1 on success (sets logged in), else 0 (clears it).
    int pop3_pass(const char* password);
    bool is_logged_in() const;

    // STAT: the message count; 0 when not logged in (nothing sent), on any
    // failure, or when the reply has no digits after "+OK".
    int pop3_stat();
    // LIST n for n > 0: the single-line reply or null. n <= 0: LIST, read as
    // a multi-line reply into the shared multi-line result, or null.
    const char* pop3_list(int n);
    // TOP n with no body lines, when n > 0 and logged in: the multi-line
    // result (status line and header block), else null.
    const char* pop3_top(int n);
    // RETR n, when n > 0 and logged in: the multi-line result, else null.
    const char* pop3_retr(int n);
    // DELE n, when n > 0 and logged in: 1 on a successful reply, else 0.
    int pop3_dele(int n);
    // NOOP: the reply or null; not logged.
    const char* pop3_noop();
    // QUIT, waiting for the server's reply (the server commits deletions
    // when it handles QUIT); then not logged in and clear_message_cache.
    void pop3_quit();
    // CAPA: 1 when the server sent its capability list, else 0 (a server
    // without CAPA refuses it). Remembers whether the list holds PIPELINING.
    // Not logged.
    int pop3_capa();
    // True when the last CAPA listed PIPELINING.
    bool can_pipeline() const;
    // RFC 2595 4: CAPA, then STLS when the list offers it, then the TLS
    // handshake. kNotOffered (nothing sent in the clear but CAPA) and
    // kRefused (the server's reply in reply_buffer) leave the connection in
    // clear text; kTlsFailed: tls_failure_message says why.
    enum class StlsStart { kStarted, kNotOffered, kRefused, kTlsFailed };
    StlsStart pop3_stls();
    // When can_pipeline: sends the commands (refused as send_command refuses
    // them: those are left out) in as few writes as kPipelineBatchBytes
    // allows, reads every reply in order, each within the reply deadline,
    // and keeps them; TOP, RETR, and LIST or UIDL without an argument are
    // read as multi-line replies. A command whose reply failed and the
    // commands after it are not kept (the transport is then unusable, so
    // they fail when the operation sends them). Does nothing otherwise.
    void send_pipelined(const std::vector<std::string>& commands);

    // Sends text (CR and LF at either end removed) and reads the reply.
    // Logged unless it starts with "noop" in any letter case. Null when not
    // sent or on a failed reply.
    const char* send_command(const char* text);
    // Sends name, a space and argument; null when name, argument and 4
    // reach 256 characters, when either holds CR or LF, or on a failed
    // reply. Logged, except PASS.
    const char* send_command_with_argument(const char* name, const char* argument);
    // send_command_with_argument with n in decimal; null when the name has
    // 20 characters or more.
    const char* send_command_with_number(const char* name, int n);
    // Sends command (without CR LF; not logged) and reads a multi-line reply
    // into the shared multi-line result, which it returns. Null, with an
    // empty result, for an empty or refused command ("-ERR" status: nothing
    // more is read), a status line holding "-ERR", or a reply that did not
    // arrive whole by the deadline.
    const char* read_multiline_reply(const char* command);
    // RETR n with the same bytes as the multi-line result written to the
    // file at path (created or truncated; NUL bytes kept). Returns the
    // number of bytes written; 0 for an empty path, a file that cannot be
    // written, or a refused or incomplete reply (the file may then hold part
    // of the message). No logged-in precondition.
    long retrieve_message_to_file(const char* path, int n);

    // The header cache for message n: when n differs from the cached number,
    // fetches pop3_top(n) and keeps a copy (status line and header block),
    // or nothing when that fails; the number is remembered either way, so a
    // failed fetch is not repeated for the same n (a NUL byte in it becomes a
    // space). The text is owned by the client and stays valid until the next
    // header_block of another n, pop3_quit or clear_message_cache. Null when
    // there is none.
    const char* header_block(int n);
    // Size of message n from LIST n ("+OK 3 1200" gives 1200); 0 when n <= 0,
    // on failure, without a size or for a negative one.
    long message_size_bytes(int n);
    // message_size_bytes / 1024; 0 when the size is not positive.
    double message_size_kb(int n);

    // Event-log file for the command log; an empty path changes nothing.
    void set_command_log(const char* path);
    // Switches the command log on (done only after a successful login, so
    // USER and PASS are never logged).
    void enable_command_log();
    // Appends an event to the command log when it is on and has a path:
    // server address, host name, text without CR LF, extra (left out when
    // empty).
    void log_command(const char* text, const char* extra);
    // Frees the header cache, the log path and the kept replies; clears the
    // cached number, logged in, the log switch and can_pipeline.
    void clear_message_cache();

private:
    // A reply read by send_pipelined and not yet taken by its operation.
    struct KeptReply {
        std::string command;
        bool whole = false;  // multi-line: also not refused
        std::string text;
    };

    const char* exchange(const char* command, bool log);
    void read_pipelined_batch(const std::vector<std::string>& batch);
    // Moves the first kept reply of command to *reply; false when none.
    bool take_kept_reply(const char* command, KeptReply* reply);

    std::deque<KeptReply> kept_replies_;
    std::string kept_reply_text_;  // the single-line reply exchange answered from
    bool pipelining_ = false;

    char* header_cache_ = nullptr;
    int header_cache_number_ = 0;
    char* command_log_path_ = nullptr;
    bool logged_in_ = false;
    bool command_log_on_ = false;
};

// The last multi-line result (empty text when the last read failed) and its
// length in bytes.
const char* multiline_result();
size_t multiline_result_length();

}  // namespace wrenly
