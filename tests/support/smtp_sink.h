#pragma once
// A real SMTP server for tests: python3-aiosmtpd on a free loopback port,
// keeping every message it receives (envelope and data) in a private
// temporary directory; stopped (and the directory removed) by stop() or
// destruction.
//
//   SmtpSink smtp;
//   ASSERT_TRUE(smtp.start()) << smtp.log_text();
//   ... send to 127.0.0.1, smtp.port() ...
//   std::vector<ReceivedMail> mails = smtp.received();
//
// It is strict where Postfix with strict_rfc821_envelopes is: a MAIL FROM
// or RCPT TO whose path is not in angle brackets gets "501 5.1.7 Bad
// sender address syntax" ("501 5.1.3 Bad recipient address syntax"). A
// sender whose address starts with "refused" is answered "553 5.7.1
// <address>: Sender address rejected: not owned by user", a recipient
// whose address does "550 5.1.1 <address>: Recipient address rejected:
// User unknown"; a message for one that starts with "rejected" is refused
// after its data with a "554" whose text holds the address in angle
// brackets and an "&".
//
// With SmtpSinkOptions the sink offers STARTTLS (or speaks TLS from the
// first byte) with a certificate, and AUTH PLAIN and LOGIN (or only LOGIN)
// for one user. It offers AUTH even before TLS, so that a client that
// would authenticate in the clear is caught: commands() tells which
// commands came over TLS.

#include <string>
#include <vector>

struct ReceivedMail {
    std::string helo;                     // the HELO or EHLO argument
    std::string mail_from;                // the MAIL FROM address
    std::vector<std::string> recipients;  // the accepted RCPT TO addresses
    std::vector<std::string> refused;     // the refused ones
    std::string data;                     // the message as received (dot-stuffing undone), CR LF kept
};

struct SmtpSinkOptions {
    std::string certificate_path;  // PEM files; empty: no TLS
    std::string key_path;
    bool tls_first = false;        // TLS from the first byte instead of STARTTLS
    std::string auth_user;         // empty: no AUTH
    std::string auth_password;
    bool login_only = false;       // offer AUTH LOGIN but not PLAIN
};

class SmtpSink {
public:
    SmtpSink() = default;
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    // True once the server accepts connections (within about 10 seconds).
    bool start(const SmtpSinkOptions& options = {});
    // Stops the server and removes its directory; safe to call twice.
    void stop();
    int port() const { return port_; }
    // The messages accepted so far, in arrival order.
    std::vector<ReceivedMail> received() const;
    // Every command of every session so far, in order: its name and
    // "clear" or "tls" ("EHLO clear", "STARTTLS clear", "AUTH tls"); an AUTH
    // line also says "accepted" or "refused".
    std::vector<std::string> commands() const;
    // Every command line of every session so far as it arrived, without
    // CR LF ("MAIL FROM:<ann@example.org>"); AUTH lines without their
    // secrets.
    std::vector<std::string> command_lines() const;
    // The server's log (its standard error), for failure messages.
    std::string log_text() const;

private:
    std::string dir_;
    int port_ = 0;
    int pid_ = -1;
};

// The header lines of a received message up to the empty line, in order,
// each without its CR LF; a continuation line stays part of its header.
std::vector<std::string> header_lines(const std::string& data);
