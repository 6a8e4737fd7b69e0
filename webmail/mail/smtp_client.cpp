#include "webmail/mail/smtp_client.h"

#include <sodium.h>
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "toolkit/date_time.h"
#include "toolkit/text.h"
#include "webmail/mail/base64.h"
#include "webmail/mail/charset_text.h"
#include "webmail/mail/outgoing_message.h"
#include "webmail/product.h"

namespace wrenly {

namespace {

constexpr char kFromLabel[] = "From: ";
constexpr char kToLabel[] = "To: ";
constexpr char kCcLabel[] = "CC: ";
constexpr char kSubjectLabel[] = "Subject: ";
constexpr char kRecipientBreak[] = ",\r\n   ";
constexpr int kBoundaryLineLength = 76;
constexpr int kFooterRuleLength = 76;

// The address as it may go into a command: CR and LF at its ends dropped;
// empty when it is empty, too long or still holds a line break.
std::string_view sendable_address(const char* address)
{
    if (!address)
        return {};
    // The result is a view into the caller's text, which must stay alive until the command is
    // built.
    const std::string_view text = trimmed_line_breaks(address);
    if (text.size() > static_cast<size_t>(kMaxAddressLength) || !is_single_line(text))
        return {};
    return text;
}

// Text from the user for a header line: a line break would start a header
// of the user's choosing.
std::string header_safe(std::string_view text)
{
    std::string safe(text);
    // Each break character becomes one space, so "a\r\nb" turns into "a  b" and the length stays
    // the same.
    for (char& c : safe) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return safe;
}

// Counts the bytes after the last LF, so a folded header line is measured from its latest
// continuation: "To: x,\r\n   yz" gives 5.
size_t last_physical_line_length(const std::string& line)
{
    const size_t end = line.rfind('\n');
    return end == std::string::npos ? line.size() : line.size() - end - 1;
}

// The data text as the wire needs it (RFC 5321 4.5.2): CR LF line ends and
// one more "." before every line that begins with ".".
std::string data_text(const char* text)
{
    std::string out;
    out.reserve(strlen(text) + strlen(text) / 32 + 8);
    // The start of the text counts as a line start, so a leading "." is doubled too. For example,
    // "a\n.b" becomes "a\r\n..b".
    bool line_start = true;
    for (const char* p = text; *p; ++p) {
        if (line_start && *p == '.')
            out += '.';
        // An LF that already follows a CR is left alone, so mixed line ends do not become CR CR
        // LF. The p == text test keeps p[-1] from reading before the buffer.
        if (*p == '\n' && (p == text || p[-1] != '\r'))
            out += '\r';
        out += *p;
        line_start = *p == '\n';
    }
    return out;
}

std::string footer_text(const char* server_address, const char* server)
{
    std::string footer = "\r\n\r\n" + std::string(kFooterRuleLength, '-') + "\r\n";
    footer += std::string("Sent by ") + kMailerName + " v" + kMailerVersion + "\r\n";
    footer += std::string("Website: ") + kProductWebsite + "\r\n";
    footer += std::string("Message was sent from: ") + (server_address ? server_address : "") + " via: " + server;
    return footer;
}

// A reply for the user: its lines joined by LF, without CR.
std::string reply_text(const char* reply)
{
    std::string text;
    for (const char c : trimmed_line_breaks(reply)) {
        if (c != '\r')
            text += c;
    }
    return text;
}

// Why a session step failed, for the user: the TLS failure, else the
// server's refusing reply; empty when the connection broke.
std::string refusal_text(const SmtpClient& client)
{
    if (client.has_tls_failure())
        return client.tls_failure_message();
    return client.is_usable() ? reply_text(client.reply_buffer()) : "";
}

std::string every_refusal_text(const std::vector<RefusedRecipient>& refused)
{
    std::string text = "The server took none of the recipients:";
    for (const RefusedRecipient& recipient : refused)
        text += "\n" + recipient.address + ": " + recipient.reply;
    return text;
}

// Why the message cannot go out as it stands, before any connection;
// empty when it can.
std::string unsendable_reason(const char* from, const char* to, const char* cc, const char* bcc, const char* text,
                              size_t attachment_count)
{
    if (sendable_address(read_recipient(from ? from : "").address.c_str()).empty())
        return "The sender has no usable address (at most 254 characters on one line)";
    if ((!text || !*text) && attachment_count == 0)
        return "The message has no text";
    if ((!to || !*to) && (!cc || !*cc))
        return "The message has no To or Cc recipient";
    const int count = recipient_count(to, cc, bcc);
    if (count > kMaxRecipients)
        return "The message has " + std::to_string(count) + " recipients; at most " + std::to_string(kMaxRecipients) +
               " can be sent at once";
    return "";
}

// A refused step: RSET (when the session still answers; RFC 5321 4.1.1.5
// allows it at any time), QUIT, and the refusal for the report.
int stop_session(SmtpClient& client, std::string* why, const std::string& refusal)
{
    *why = refusal;
    if (client.is_usable())
        client.smtp_rset();
    client.smtp_quit();
    client.close_transport();
    return 0;
}

}  // namespace

SmtpClient::SmtpClient() { set_port(kSmtpPort); }

// send_mail relies on this when open_smtp_session fails, as it then returns without closing the
// connection itself. After a completed run the transport is closed a second time here.
SmtpClient::~SmtpClient() { close_transport(); }

bool SmtpClient::is_last_reply_line(std::string_view line) const
{
    // RFC 5321 4.2.1: "250-" continues the reply, "250 " ends it.
    return line.size() < 4 || line[3] != '-';
}

bool SmtpClient::reply_holds_250() const
{
    const std::string_view reply = reply_buffer();
    // The search starts before the final LF, which would otherwise be found as the last break. In
    // "250-a\r\n250 b\r\n" (14 bytes) it starts at 12, finds the LF at 6, and the last line begins
    // at 7.
    const size_t last = reply.size() >= 2 ? reply.rfind('\n', reply.size() - 2) : std::string_view::npos;
    return reply.substr(last == std::string_view::npos ? 0 : last + 1).starts_with("250 ");
}

// Puts the line at index when index names a stored line, else in the next
// free slot; the line's index, or -1 when the list is full.
int SmtpClient::store_line(int index, const std::string& line)
{
    // Replacing a line works even when the list is full. Lines are only appended or overwritten
    // until smtp_quit, so an index once handed out keeps naming the same line.
    if (index >= 0) {
        lines_[static_cast<size_t>(index)] = line;
        return index;
    }
    if (lines_.size() >= static_cast<size_t>(kHeaderLineSlots))
        return -1;
    lines_.push_back(line);
    return static_cast<int>(lines_.size()) - 1;
}

bool SmtpClient::send_hello(const char* verb, const char* name)
{
    std::string line = std::string(verb) + " ";
    if (name && *name) {
        line.append(name, strnlen(name, kMaxHeloNameLength));
    } else {
        const char* address = server_address_text();
        line += "[" + std::string(address ? address : "") + "]";
    }
    if (send_line(trimmed_line_breaks(line)) < 0 || !receive_reply())
        return false;
    ready_ = reply_holds_250();
    return ready_;
}

bool SmtpClient::smtp_helo(const char* name) { return send_hello("HELO", name); }

bool SmtpClient::smtp_ehlo(const char* name)
{
    // Forgotten before the command goes out, so a refused EHLO leaves no extensions from an
    // earlier one.
    extensions_.clear();
    if (!send_hello("EHLO", name))
        return false;
    // Kept as a copy because extension_words returns views into it, and these must survive the
    // replies to later commands.
    extensions_ = reply_buffer();
    return true;
}

std::vector<std::string_view> SmtpClient::extension_words(std::string_view keyword) const
{
    // Each line is "250-" or "250 " and one extension; the first names the server.
    return capability_line(extensions_, 4, keyword);
}

bool SmtpClient::offers_auth_mechanism(std::string_view mechanism) const
{
    const std::vector<std::string_view> words = extension_words("AUTH");
    // Word 0 is the keyword AUTH itself. Sizes are compared first because the views have no
    // terminating NUL and a longer name with the same beginning must not match.
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].size() == mechanism.size() && strncasecmp(words[i].data(), mechanism.data(), mechanism.size()) == 0)
            return true;
    }
    return false;
}

bool SmtpClient::smtp_starttls()
{
    if (send_line("STARTTLS") < 0 || !receive_reply() || strncmp(reply_buffer(), "220", 3) != 0)
        return false;
    // Reset before the handshake, so a failed one also leaves the client not ready. Extensions
    // listed before TLS do not count afterwards; the caller has to send EHLO again.
    ready_ = false;
    extensions_.clear();
    return start_tls();
}

// Sends prefix and the base64 of secret as one command line, and wipes
// every copy of the encoded secret.
bool SmtpClient::send_secret_line(std::string_view prefix, std::string_view secret)
{
    const size_t encoded_size = sodium_base64_encoded_len(secret.size(), sodium_base64_VARIANT_ORIGINAL);
    // Allocated at full size so that the later resize and the added CR LF stay within the
    // capacity, and no unwiped copy is left by a reallocation. With the 11-byte prefix "AUTH PLAIN
    // " and a 3-byte secret, encoded_size is 5: 18 bytes are allocated, cut to 15, and 17 are
    // sent.
    std::string line(prefix.size() + encoded_size + 2, '\0');
    line.replace(0, prefix.size(), prefix);
    sodium_bin2base64(line.data() + prefix.size(), encoded_size, reinterpret_cast<const unsigned char*>(secret.data()),
                      secret.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoder's size counts its terminating NUL, which CR LF replaces.
    line.resize(prefix.size() + encoded_size - 1);
    line += "\r\n";
    const bool sent = send_bytes(line.data(), line.size()) >= 0;
    sodium_memzero(line.data(), line.size());
    return sent;
}

bool SmtpClient::smtp_auth(const char* user, const char* password)
{
    // RFC 4954 section 4: the password travels only inside TLS.
    if (!ready_ || !is_tls_on() || !user || !password)
        return false;
    // Each call reads one reply, so it must run exactly once after each line sent.
    auto reply_is = [this](const char* code) { return receive_reply() && strncmp(reply_buffer(), code, 3) == 0; };
    bool accepted = false;
    // PLAIN wins when both are offered, and LOGIN is not tried after PLAIN is refused. The NULs
    // separate the fields: user "ann" and password "pw" give 7 bytes, NUL ann NUL pw.
    if (offers_auth_mechanism("PLAIN")) {
        // authzid NUL authcid NUL passwd (RFC 4616 section 2), no authzid.
        std::string secret = std::string(1, '\0') + user + '\0' + password;
        accepted = send_secret_line("AUTH PLAIN ", secret) && reply_is("235");
        sodium_memzero(secret.data(), secret.size());
    } else if (offers_auth_mechanism("LOGIN")) {
        // The chain stops at the first unexpected reply, so the password goes out only after the
        // server has answered the user name with 334.
        accepted = send_line("AUTH LOGIN") >= 0 && reply_is("334") && send_secret_line("", user) &&
                   reply_is("334") && send_secret_line("", password) && reply_is("235");
    }
    return accepted;
}

const char* SmtpClient::smtp_mail_from(const char* address)
{
    const MailRecipient from = read_recipient(address ? address : "");
    const std::string_view sender = sendable_address(from.address.c_str());
    if (!ready_ || sender.empty())
        return nullptr;
    sender_address_ = sender;
    from_index_ = store_line(from_index_, kFromLabel + recipient_header_text(from, strlen(kFromLabel)));
    if (send_line("MAIL FROM:<" + std::string(sender) + ">") < 0 || !receive_reply())
        return nullptr;
    return reply_holds_250() ? reply_buffer() : nullptr;
}

int SmtpClient::smtp_rcpt(const char* address)
{
    const std::string_view recipient = sendable_address(address);
    if (!ready_ || recipient.empty())
        return 0;
    if (send_line("RCPT TO:<" + std::string(recipient) + ">") < 0 || !receive_reply())
        return 0;
    if (reply_holds_250())
        return 250;
    const char* reply = reply_buffer();
    for (int i = 0; i < 3; ++i) {
        if (reply[i] < '0' || reply[i] > '9')
            return 0;
    }
    return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

// RCPT for the recipient; a refusal is kept with the server's reply, or
// with why the address was never sent.
bool SmtpClient::try_recipient(const MailRecipient& recipient)
{
    if (sendable_address(recipient.address.c_str()).empty()) {
        refused_.push_back({recipient.typed, "not sent: no address, one longer than 254 characters or a line break"});
        return false;
    }
    const int code = smtp_rcpt(recipient.address.c_str());
    if (code == 250) {
        ++accepted_;
        return true;
    }
    refused_.push_back({recipient.typed, code == 0 && !is_usable() ? "no reply" : reply_text(reply_buffer())});
    return false;
}

bool SmtpClient::add_recipient_line(const char* label, const char* list, int* line_index)
{
    if (!list || !*list)
        return false;
    bool accepted = false;
    for (const std::string& piece : split_address_list(list)) {
        const MailRecipient recipient = read_recipient(piece);
        if (!try_recipient(recipient))
            continue;
        accepted = true;
        if (*line_index < 0)
            *line_index = store_line(-1, label);
        if (*line_index < 0)
            continue;
        std::string& line = lines_[static_cast<size_t>(*line_index)];
        if (line.size() > strlen(label)) {
            const size_t column = last_physical_line_length(line) + 2;
            const size_t width = first_line_width(recipient_header_text(recipient, column));
            line += column + width > kRecipientLineWidth ? kRecipientBreak : ", ";
        }
        line += recipient_header_text(recipient, last_physical_line_length(line));
    }
    return accepted;
}

bool SmtpClient::add_to_recipients(const char* list) { return add_recipient_line(kToLabel, list, &to_index_); }

bool SmtpClient::add_cc_recipients(const char* list) { return add_recipient_line(kCcLabel, list, &cc_index_); }

bool SmtpClient::add_bcc_recipients(const char* list)
{
    if (!list || !*list)
        return false;
    bool tried = false;
    for (const std::string& piece : split_address_list(list)) {
        try_recipient(read_recipient(piece));
        tried = true;
    }
    return tried;
}

const std::vector<RefusedRecipient>& SmtpClient::refused_recipients() const { return refused_; }

int SmtpClient::accepted_recipient_count() const { return accepted_; }

bool SmtpClient::smtp_rset() { return send_line("RSET") >= 0 && receive_reply() && reply_holds_250(); }

bool SmtpClient::set_subject_line(const char* subject)
{
    const std::string text = header_safe(subject ? subject : "");
    const int index = store_line(subject_index_, kSubjectLabel + unstructured_header_text(text, strlen(kSubjectLabel)));
    if (index < 0)
        return false;
    subject_index_ = index;
    return true;
}

bool SmtpClient::add_header_line(const char* line)
{
    if (!line || strncasecmp(line, "date: ", 6) == 0)
        return false;
    return store_line(-1, line) >= 0;
}

const char* SmtpClient::make_mime_boundary()
{
    const char* stamp = format_time("ymdhis", now_epoch());
    HeapString encoded = nullptr;
    EncodeString64(reinterpret_cast<const unsigned char*>(stamp), &encoded, static_cast<int>(strlen(stamp)),
                   kBoundaryLineLength);
    // boundary_ takes its own copy before the encoder's buffer is freed, so the returned pointer
    // does not depend on that buffer.
    boundary_ = std::string("+=+") + (encoded ? encoded : "") + "+=+";
    heap_string_free(&encoded);
    return boundary_.c_str();
}

bool SmtpClient::send_mime_message(const char* text, const std::vector<MailAttachment>& attachments)
{
    if (!text || !*text)
        return false;
    const std::string boundary = make_mime_boundary();
    // Both lines must be stored before smtp_data runs, because compose_header_block sends what
    // lines_ holds at that moment.
    add_header_line("Mime-Version: 1.0");
    add_header_line(("Content-type: multipart/mixed; boundary=\"" + boundary + "\"").c_str());
    // The "=" of quoted-printable keeps "+=+" out of an encoded body.
    const bool quoted = needs_quoted_printable(text);
    const std::string part_head = std::string("Content-type: text/plain; charset=utf-8\r\n") +
                                  "Content-Transfer-Encoding: " + (quoted ? "quoted-printable" : "7bit") + "\r\n";
    // Each delimiter must begin a line, which is why the text and every attachment are followed by
    // CR LF. The empty line after part_head ends the part's own headers.
    std::string body = "--" + boundary + "\r\n" + part_head + "\r\n" +
                       (quoted ? quoted_printable_text(text) : std::string(text)) + "\r\n\r\n";
    // Base64 holds no "-", so no line of a file can look like the boundary.
    for (const MailAttachment& attachment : attachments)
        body += "--" + boundary + "\r\n" + attachment_part(attachment) + "\r\n";
    body += "--" + boundary + "--\r\n\r\n";
    return smtp_data(body.c_str());
}

bool SmtpClient::smtp_data(const char* text)
{
    if (!ready_ || !text || !*text)
        return false;
    // Anything sent after a refused DATA would be read as commands.
    if (send_line("DATA") < 0 || !receive_reply() || strncmp(reply_buffer(), "354", 3) != 0)
        return false;
    // The header block is the first piece of the data, so it can go out only after the 354. The
    // 250 compared here is the method's own success value, not a server reply.
    if (compose_header_block() != 250)
        return false;
    // The end mark is added after data_text has run; otherwise its "." would be doubled and the
    // server would go on waiting for the end.
    const std::string data = data_text(text) + "\r\n.\r\n";
    if (send_text(data.c_str()) < 0 || !receive_reply())
        return false;
    ready_ = reply_holds_250();
    return ready_;
}

int SmtpClient::compose_header_block()
{
    if (!ready_)
        return 0;
    auto stored = [this](int index) { return index >= 0 ? lines_[static_cast<size_t>(index)] : std::string(); };
    // True only when something follows the label, so an empty list falls back to the placeholder
    // for To and drops the CC line.
    auto holds_address = [&](int index, const char* label) { return stored(index).size() > strlen(label); };
    std::string block;
    block += (from_index_ >= 0 ? stored(from_index_) : "From: Unspecified sender") + "\r\n";
    block += (holds_address(to_index_, kToLabel) ? stored(to_index_) : "To: Undisclosed-recipients:") + "\r\n";
    if (holds_address(cc_index_, kCcLabel))
        block += stored(cc_index_) + "\r\n";
    block += (subject_index_ >= 0 ? stored(subject_index_) : "Subject: * Subject not specified *") + "\r\n";
    // The four lines with an index are already written above in fixed order; the others follow in
    // the order they were stored.
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i) {
        if (i != from_index_ && i != to_index_ && i != cc_index_ && i != subject_index_ && !lines_[i].empty())
            block += lines_[static_cast<size_t>(i)] + "\r\n";
    }
    block += std::string("Date: ") + format_mail_date(now_epoch()) + "\r\n";
    const std::string message_id = make_message_id(sender_address_);
    if (!message_id.empty())
        block += "Message-ID: " + message_id + "\r\n";
    const char* address = server_address_text();
    block += std::string("X-Originating-IP: ") + (address ? address : "") + "\r\n";
    block += std::string("X-SMTP-Server: ") + host_name() + "\r\n";
    block += std::string("X-Mailer: ") + kMailerName + "/" + kMailerVersion + "\r\n";
    // The empty line separates the headers from the text that smtp_data sends next.
    block += "\r\n";
    // No reply is due in the middle of the data.
    return send_text(block.c_str()) < 0 ? 0 : 250;
}

void SmtpClient::smtp_quit()
{
    // RFC 5321 4.1.1.10: the client should wait for the reply before closing.
    if (send_line("QUIT") >= 0)
        receive_reply();
    ready_ = false;
    lines_.clear();
    refused_.clear();
    accepted_ = 0;
    sender_address_.clear();
    from_index_ = to_index_ = cc_index_ = subject_index_ = -1;
}

bool open_smtp_session(SmtpClient& client, const SmtpSubmission& submission, std::string* failure)
{
    failure->clear();
    const TransportSecurity security = submission.security;
    const bool extended = security != TransportSecurity::kNone || submission.auth != SmtpAuth::kNone;
    // The settings are checked before connecting, so an unusable combination causes no network
    // traffic.
    if (security == TransportSecurity::kInvalid) {
        *failure = "SMTPSecurity must be none, starttls or tls";
        return false;
    }
    if (submission.auth == SmtpAuth::kInvalid) {
        *failure = "SMTPAuth must be none or session";
        return false;
    }
    if (submission.auth == SmtpAuth::kSession && security == TransportSecurity::kNone) {
        *failure = "SMTPAuth session needs SMTPSecurity starttls or tls: the password is never sent in the clear";
        return false;
    }
    // Must come before the connection, because with kTls the handshake takes place while
    // connecting.
    client.set_tls_ca_file(submission.ca_file);
    // Returns false in every case, so "step || refused()" records the reason and yields false when
    // the step fails.
    auto refused = [&] {
        *failure = refusal_text(client);
        return false;
    };
    if (!client.connect_and_read_greeting(security == TransportSecurity::kTls))
        return refused();
    if (!extended)
        return client.smtp_helo(nullptr) || refused();
    if (!client.smtp_ehlo(nullptr))
        return refused();
    if (security == TransportSecurity::kStartTls) {
        if (client.extension_words("STARTTLS").empty()) {
            *failure = "The mail server does not offer STARTTLS, so nothing was sent in the clear";
            return false;
        }
        // The second EHLO is required: smtp_starttls clears ready_ and the extension list, and the
        // AUTH checks below read the new list.
        if (!client.smtp_starttls() || !client.smtp_ehlo(nullptr))
            return refused();
    }
    if (submission.auth != SmtpAuth::kSession)
        return true;
    // Checked here because smtp_auth would return false without sending anything, and refusal_text
    // would then report the successful EHLO reply as the reason.
    if (!client.offers_auth_mechanism("PLAIN") && !client.offers_auth_mechanism("LOGIN")) {
        *failure = "The mail server offers neither AUTH PLAIN nor AUTH LOGIN";
        return false;
    }
    return client.smtp_auth(submission.user, submission.password) || refused();
}

int recipient_count(const char* to, const char* cc, const char* bcc)
{
    size_t count = 0;
    for (const char* list : {to, cc, bcc})
        count += split_address_list(list).size();
    return static_cast<int>(count);
}

int send_mail(const char* server, int port, const char* from, const char* to, const char* cc, const char* bcc,
              const char* text, const char* subject, const SmtpSubmission& submission, SendReport* report,
              const std::vector<MailAttachment>& attachments, const MailThreading& threading)
{
    SendReport unread;
    SendReport* outcome = report ? report : &unread;
    std::string* why = &outcome->failure;
    if (!server || !*server)
        return 0;
    *why = unsendable_reason(from, to, cc, bcc, text, attachments.size());
    if (!why->empty())
        return 0;
    SmtpClient client;
    client.set_host(server);
    client.set_port(port);
    client.set_reply_deadline(submission.reply_deadline_seconds);
    if (!open_smtp_session(client, submission, why))
        return 0;
    if (!client.smtp_mail_from(from))
        return stop_session(client, why, refusal_text(client));
    client.add_to_recipients(to);
    client.add_cc_recipients(cc);
    client.add_bcc_recipients(bcc);
    if (client.accepted_recipient_count() == 0)
        return stop_session(client, why, every_refusal_text(client.refused_recipients()));
    if (subject && *subject)
        client.set_subject_line(subject);
    else
        client.set_subject_line((std::string("Message sent on ") + now_long_date()).c_str());
    for (const std::string& line : threading_header_lines(threading))
        client.add_header_line(line.c_str());
    const std::string body = std::string(text ? text : "") + footer_text(client.server_address_text(), server);
    if (!client.send_mime_message(body.c_str(), attachments))
        return stop_session(client, why, refusal_text(client));
    outcome->refused = client.refused_recipients();
    client.smtp_quit();
    client.close_transport();
    return 1;
}

}  // namespace wrenly
