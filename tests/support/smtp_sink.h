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
// Recipients whose address starts with "refused" are answered "550".

#include <string>
#include <vector>

struct ReceivedMail {
    std::string helo;                     // the HELO or EHLO argument
    std::string mail_from;                // the MAIL FROM address
    std::vector<std::string> recipients;  // the accepted RCPT TO addresses
    std::vector<std::string> refused;     // the refused ones
    std::string data;                     // the message as received (dot-stuffing undone), CR LF kept
};

class SmtpSink {
public:
    SmtpSink() = default;
    ~SmtpSink();
    SmtpSink(const SmtpSink&) = delete;
    SmtpSink& operator=(const SmtpSink&) = delete;

    // True once the server accepts connections (within about 10 seconds).
    bool start();
    // Stops the server and removes its directory; safe to call twice.
    void stop();
    int port() const { return port_; }
    // The messages accepted so far, in arrival order.
    std::vector<ReceivedMail> received() const;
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
