#pragma once
// The client side of SMTP over a SocketTransport and the builder of the
// outgoing message: HELO (or EHLO, STARTTLS and AUTH for a secured
// submission), MAIL FROM, one RCPT TO per recipient, DATA with a header
// block the client assembles itself and a one-part multipart/mixed body,
// QUIT.
//
// Replies are read to their last line (a multi-line reply is "250-..." lines
// then "250 ..."), each within the transport's reply deadline; a reply
// "holds 250" when its last line starts with "250 ". An address or name
// that holds CR or LF is never sent; header lines built from user input
// have CR and LF replaced by spaces. Addresses may be typed as "Name
// <addr>": the address goes into the command, the whole form into the
// header (outgoing_message.h).

#include <string>
#include <string_view>
#include <vector>

#include "webmail/mail/outgoing_message.h"
#include "webmail/mail/socket_transport.h"

namespace wrenly {

inline constexpr int kSmtpPort = 25;
inline constexpr int kHeaderLineSlots = 100;
// Longest address that is sent (RFC 5321 path limit less the brackets).
inline constexpr int kMaxAddressLength = 254;
// RFC 5321 4.5.3.1.8: every server takes at least this many recipients
// in one transaction, so a longer list is refused before sending.
inline constexpr int kMaxRecipients = 100;
inline constexpr int kMaxHeloNameLength = 59;
// A recipient header line is broken before an address that would take its
// current physical line past this width.
inline constexpr int kRecipientLineWidth = 72;
inline constexpr char kMailerName[] = "Wrenly";
inline constexpr char kMailerVersion[] = "0.20a";

// Whether the session authenticates (the SMTPAuth setting); the values
// index kSmtpAuthNames.
enum class SmtpAuth {
    kNone,     // no AUTH
    kSession,  // the session's user name and password, only ever over TLS
    kInvalid,  // an unknown setting: nothing is sent
};
inline constexpr const char* kSmtpAuthNames[] = {"none", "session"};

// A recipient the server did not take: the address as typed in the
// list and the server's reply (its lines joined by LF), or why it was not
// sent at all.
struct RefusedRecipient {
    std::string address;
    std::string reply;
};

// What send_mail says beside its result.
struct SendReport {
    // Why nothing was sent, in plain text, one LF between lines: the
    // refusing reply of the step that stopped the session, every address
    // with its reply when no recipient was taken, the reason of
    // open_smtp_session or of a check before connecting; empty when the
    // connection broke.
    std::string failure;
    // The recipients refused while the message still went to the others.
    std::vector<RefusedRecipient> refused;
};

// How send_mail secures its session and whom it authenticates as.
struct SmtpSubmission {
    TransportSecurity security = TransportSecurity::kNone;
    SmtpAuth auth = SmtpAuth::kNone;
    const char* user = "";
    const char* password = "";
    const char* ca_file = "";  // PEM file of trusted authorities; empty: the system's store
    int reply_deadline_seconds = kReplyDeadlineSeconds;  // for each reply, the greeting's included
};

class SmtpClient : public SocketTransport {
public:
    // Port 25, not ready, no header lines.
    SmtpClient();
    ~SmtpClient() override;

    // HELO name (at most 59 characters) or, for a null or empty name,
    // HELO [server address]. True, and ready, when the reply holds 250.
    bool smtp_helo(const char* name);
    // EHLO with the argument HELO would have. True, and ready, when the
    // reply holds 250; its extension lines are kept for extension_words.
    bool smtp_ehlo(const char* name);
    // The words of the extension line of the last EHLO reply that starts
    // with keyword ("AUTH" gives "AUTH", "PLAIN", "LOGIN"); empty when the
    // server does not offer it. Valid until the next EHLO or STARTTLS.
    std::vector<std::string_view> extension_words(std::string_view keyword) const;
    // True when the last EHLO reply lists the SASL mechanism (any letter
    // case) on its AUTH line.
    bool offers_auth_mechanism(std::string_view mechanism) const;
    // STARTTLS and, on a 220 reply, the TLS handshake. True once TLS is on;
    // then not ready, and the extensions forgotten (RFC 3207 section 4.2),
    // until the next EHLO. False on another reply (the connection stays
    // usable) or a failed handshake (the connection is closed).
    bool smtp_starttls();
    // AUTH PLAIN with an initial response (RFC 4616) or, when the last EHLO
    // offers LOGIN but not PLAIN, AUTH LOGIN. True on 235. False, nothing
    // sent, when not ready, not over TLS or neither mechanism is offered;
    // false on any other reply. The encoded secrets are wiped after sending.
    bool smtp_auth(const char* user, const char* password);
    // Records the From line ("From: " and the sender as typed, replacing an
    // earlier one) and sends MAIL FROM:<address>. The reply text when it holds 250;
    // null when not ready, for an empty address, one longer than 254
    // characters or holding CR or LF (nothing sent), or any other reply.
    const char* smtp_mail_from(const char* address);
    // RCPT TO:<address>. 250, the reply's three-digit code, or 0 when not
    // ready, the address is empty, longer than 254 characters or holds CR or
    // LF (nothing sent), or no reply came.
    int smtp_rcpt(const char* address);

    // Sends RCPT for each recipient of the list (split_address_list) and
    // adds each accepted one, as typed, to the To line (CC line), ", "
    // between recipients or ",\r\n   " when the current physical line
    // would pass 72 characters.
    // True when at least one address was accepted. Every refused address
    // is kept for refused_recipients.
    bool add_to_recipients(const char* list);
    bool add_cc_recipients(const char* list);
    // RCPT for each address, no header line. True when one was tried.
    bool add_bcc_recipients(const char* list);
    // The addresses refused since the last QUIT, in the order sent.
    const std::vector<RefusedRecipient>& refused_recipients() const;
    // How many RCPT commands were accepted since the last QUIT.
    int accepted_recipient_count() const;
    // RSET, waiting for its reply: ends a transaction that a refusal
    // stopped. True on 250.
    bool smtp_rset();

    // "Subject: " and the whole subject (CR and LF as spaces) as
    // unstructured_header_text writes it, replacing an earlier Subject
    // line. False when the header line list is full.
    bool set_subject_line(const char* subject);
    // Stores another header line as given; false for a line beginning with
    // "date: " in any letter case (the client writes the date itself) or
    // when the list of 100 lines is full.
    bool add_header_line(const char* line);

    // "+=+", the base64 of the local time as "ymdhis", "+=+": 22
    // characters in a text of the client's own, replaced by the next call.
    const char* make_mime_boundary();
    // Adds the MIME header lines and sends the text as the text/plain part
    // (charset=utf-8; quoted-printable when needs_quoted_printable, else
    // 7bit) of a multipart/mixed body, one attachment_part after it for each
    // attachment, through smtp_data. False for an empty text.
    bool send_mime_message(const char* text, const std::vector<MailAttachment>& attachments = {});
    // DATA, the header block, the text (line ends made CR LF, lines that
    // begin with "." sent with one more), the end of data. True when the
    // server answered DATA with 354 and the end of data with 250. False, and
    // nothing more sent, when not ready, for an empty text, or when DATA is
    // refused.
    bool smtp_data(const char* text);
    // Sends the header block: From (or "From: Unspecified sender"), To (or
    // "To: Undisclosed-recipients:"), CC when it holds an address, Subject
    // (or "Subject: * Subject not specified *"), the other stored lines,
    // Date (RFC 5322, local time and offset), Message-ID, X-Originating-IP,
    // X-SMTP-Server, X-Mailer and an empty line.
    // 250 when sent; 0 when not ready or the send failed.
    int compose_header_block();
    // QUIT, waiting for the reply (within the reply deadline); not ready;
    // header lines and refused recipients cleared.
    void smtp_quit();

protected:
    bool is_last_reply_line(std::string_view line) const override;

private:
    bool send_hello(const char* verb, const char* name);
    bool send_secret_line(std::string_view prefix, std::string_view secret);
    bool add_recipient_line(const char* label, const char* list, int* line_index);
    bool try_recipient(const MailRecipient& recipient);
    int store_line(int index, const std::string& line);
    bool reply_holds_250() const;

    std::vector<std::string> lines_;
    std::string sender_address_;  // of MAIL FROM, for the Message-ID
    int from_index_ = -1;
    int to_index_ = -1;
    int cc_index_ = -1;
    int subject_index_ = -1;
    bool ready_ = false;
    std::vector<RefusedRecipient> refused_;
    int accepted_ = 0;
    std::string boundary_;
    std::string extensions_;  // the last EHLO reply
};

// Connects the client (host and port set) and makes its session ready for
// MAIL FROM as submission says: TLS from the first byte for kTls; the
// greeting; HELO when neither security nor AUTH is asked for, else EHLO;
// for kStartTls, STARTTLS (refused when the server does not offer it) and
// EHLO again; AUTH for kSession, which needs TLS. False when any step
// failed, with *failure set to why (plain text: the server's reply, the
// TLS failure or the unusable setting; empty when there was no connection
// or greeting); nothing is then sent in the clear that asked for TLS.
bool open_smtp_session(SmtpClient& client, const SmtpSubmission& submission, std::string* failure);

// The number of recipients of the lists as send_mail counts them
// (split_address_list of each).
int recipient_count(const char* to, const char* cc, const char* bcc);

// Sends one message in one SMTP session to server:port: MAIL FROM from,
// RCPT TO for every address of the to, cc and bcc lists, the designed
// header block with the threading's In-Reply-To and References, the text
// with the product footer as the first part of a multipart/mixed body and
// each attachment as a part after it, QUIT. An empty subject becomes
// "Message sent on " and the long date. 1 when the server accepted the
// message, with the recipients it refused in report->refused; 0, nothing
// sent, for an empty server, a from without a usable address, an empty
// text without attachments, no to and no cc list or more than 100
// recipients (checked before connecting), no connection, greeting or
// HELO; 0 as well when the server refused the sender, every recipient,
// DATA or the data: the session stops at that step (RSET within the
// transaction, then QUIT). The session is opened by open_smtp_session with
// submission; report (when not null) says why.
int send_mail(const char* server, int port, const char* from, const char* to, const char* cc, const char* bcc,
              const char* text, const char* subject, const SmtpSubmission& submission = {},
              SendReport* report = nullptr, const std::vector<MailAttachment>& attachments = {},
              const MailThreading& threading = {});

}  // namespace wrenly
