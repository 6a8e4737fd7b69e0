#pragma once
// A real Dovecot POP3 server for tests: started on a free loopback port with
// its configuration, state, logs and mailboxes in a private temporary
// directory, stopped (and the directory removed) by stop() or destruction.
// Start it once per suite and give each test its own user.
//
//   DovecotServer pop3;
//   ASSERT_TRUE(pop3.start()) << pop3.log_text();
//   ASSERT_TRUE(pop3.add_user("alice", "secret", {message_text}));
//   ... connect to 127.0.0.1, pop3.port() ...
//
// Messages are RFC 5322 texts with LF line ends, as a Maildir holds them;
// Dovecot serves them with CR LF. The server keeps a raw log of every POP3
// session after login, so tests can check what the client sent.
//
// Refused logins are answered after about half a second and add no
// penalty to the next ones.
//
// With use_tls before start(), the server requires TLS (ssl = required):
// it offers STLS on port() and speaks TLS from the first byte on
// tls_port(), with the given certificate.

#include <string>
#include <vector>

class DovecotServer {
public:
    DovecotServer() = default;
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Writes the configuration and starts Dovecot; true once it accepts
    // connections (within about 10 seconds).
    bool start();
    // Serves the certificate and key (PEM files) as described above; call
    // before start().
    void use_tls(const std::string& certificate_path, const std::string& key_path);
    // Stops the server and removes its directory; safe to call twice.
    void stop();

    int port() const { return port_; }
    // The TLS port after use_tls, else 0.
    int tls_port() const { return tls_port_; }
    // Adds a user (plain-text password in the passwd file) whose Maildir
    // holds the messages, numbered 1.. in the given order. False when the
    // files cannot be written.
    bool add_user(const std::string& user, const std::string& password, const std::vector<std::string>& messages);
    // Number of messages left in the user's Maildir.
    int message_count(const std::string& user) const;
    // The commands that the server received from the user's sessions after
    // login (USER and PASS are handled before the raw log starts), all
    // sessions concatenated in time order, CR LF kept. Waits (up to about
    // 5 seconds) until every session's log ends with QUIT.
    std::string commands_received(const std::string& user) const;
    // Dovecot's own log, for failure messages. Its "Login:" lines name the
    // user and, for a session over TLS, say "TLS".
    std::string log_text() const;

private:
    std::string dir_;
    int port_ = 0;
    int tls_port_ = 0;
    std::string certificate_path_;
    std::string key_path_;
    int pid_ = -1;
    int next_message_ = 0;
};
