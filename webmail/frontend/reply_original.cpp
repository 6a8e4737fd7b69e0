#include "webmail/frontend/reply_original.h"

#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/attachment_download.h"
#include "webmail/frontend/delete_pages.h"
#include "webmail/frontend/mailbox_login.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/pop3_client.h"
#include "webmail/mail/reply_quote.h"

namespace wrenly {

namespace {

constexpr char kRefusedLogin[] = "Invalid userid/password or mailbox is busy - refresh or retry";

std::string copied(const char* text) { return text ? text : ""; }

// Message n fetched again: its header block (owned by the client) and its
// body up to the end of the multi-line result, which the next multi-line
// read replaces.
struct Original {
    const char* headers = nullptr;
    const char* body = nullptr;
    const char* end = nullptr;
    std::string boundary;
};

[[noreturn]] void fail_changed(Pop3Client& client, const RequestContext& request)
{
    client.pop3_quit();
    client.close_transport();
    render_error_page(kMailboxChanged, request.settings.css_file, request.settings.raw_cgi);
}

// Logs in and fetches message n; ends the request with an error page when
// the mailbox does not open or n is no longer the message with uid.
Original open_original(Pop3Client& client, const RequestContext& request, int n, const char* uid)
{
    open_mailbox_or_fail(client, request, {.refused = kRefusedLogin});
    // A deletion in another session renumbers the mailbox: using whatever
    // now has the number would put another message into the reply or forward.
    const bool moved = uid && *uid && message_unique_id(client, n) != uid;
    Original original;
    original.headers = moved ? nullptr : client.header_block(n);
    if (!original.headers) {
        fail_changed(client, request);
    }
    original.boundary = copied(boundary_delimiter_line(original.headers));
    original.body = client.message_body_text(n);
    original.end = original.body ? multiline_result() + multiline_result_length() : nullptr;
    return original;
}

void close_mailbox(Pop3Client& client)
{
    client.pop3_quit();
    client.close_transport();
}

}  // namespace

std::string quoted_original(const RequestContext& request, int n, const char* uid)
{
    Pop3Client client;
    const Original original = open_original(client, request, n, uid);
    const std::string text = original_text(original.headers, original.body, original.boundary.c_str());
    const std::string date = header_display_text(original.headers, "Date: ");
    const std::string sender = header_display_text(original.headers, "From: ");
    close_mailbox(client);
    return text.empty() ? std::string() : quoted_reply(date, sender, text);
}

ForwardedOriginal forwarded_original(const RequestContext& request, int n, const char* uid)
{
    Pop3Client client;
    const Original original = open_original(client, request, n, uid);
    ForwardedOriginal forward;
    forward.subject = "Fwd: " + header_display_text(original.headers, "Subject: ");
    forward.text =
        forwarded_text(original.headers, original_text(original.headers, original.body, original.boundary.c_str()));
    const char* boundary = original.boundary.c_str();
    for (int sequence : forwarded_part_numbers(original.body, original.end, boundary)) {
        const TextSpan part = find_part_by_sequence(sequence, original.body, original.end, boundary);
        forward.parts.push_back({sequence, part_attachment_name(part, sequence)});
    }
    forward.uid = message_unique_id(client, n);
    close_mailbox(client);
    return forward;
}

std::vector<MailAttachment> forwarded_attachments(const RequestContext& request, int n, const char* uid,
                                                  const std::vector<int>& sequences)
{
    Pop3Client client;
    const Original original = open_original(client, request, n, uid);
    std::vector<MailAttachment> attachments;
    const char* boundary = original.boundary.c_str();
    for (int sequence : sequences) {
        const TextSpan part =
            original.body ? find_part_by_sequence(sequence, original.body, original.end, boundary) : TextSpan{};
        if (!part.start) {
            fail_changed(client, request);
        }
        attachments.push_back(part_attachment(part, sequence));
    }
    close_mailbox(client);
    return attachments;
}

}  // namespace wrenly
