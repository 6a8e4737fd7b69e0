#include "webmail/frontend/reply_original.h"

#include <cstring>

#include "webmail/frontend/alert_pages.h"
#include "webmail/frontend/attachment_download.h"
#include "webmail/frontend/delete_pages.h"
#include "webmail/frontend/mailbox_login.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_walk.h"
#include "webmail/mail/pop3_client.h"
#include "webmail/mail/reply_headers.h"
#include "webmail/mail/reply_quote.h"

namespace wrenly {

namespace {

constexpr char kRefusedLogin[] = "Invalid userid/password or mailbox is busy - refresh or retry";

// Message n fetched again: its header block (owned by the client) and the
// whole message in the multi-line result, which the next multi-line read
// replaces.
struct Original {
    const char* headers = nullptr;
    const char* start = nullptr;
    const char* end = nullptr;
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
    if (client.pop3_retr(n)) {
        const char* result = multiline_result();
        original.end = result + multiline_result_length();
        const char* status_end = static_cast<const char*>(std::memchr(result, '\n', multiline_result_length()));
        original.start = status_end ? status_end + 1 : original.end;
    }
    return original;
}

void close_mailbox(Pop3Client& client)
{
    client.pop3_quit();
    client.close_transport();
}

}  // namespace

RepliedOriginal replied_original(const RequestContext& request, int n, const char* uid,
                                 const std::vector<std::string>& own_addresses)
{
    Pop3Client client;
    const Original original = open_original(client, request, n, uid);
    const std::string text = original_text(original.start, original.end);
    const std::string date = header_display_text(original.headers, "Date: ");
    const std::string sender = header_display_text(original.headers, "From: ");
    RepliedOriginal reply;
    reply.quote = text.empty() ? std::string() : quoted_reply(date, sender, text);
    reply.subject = header_display_text(original.headers, "Subject: ");
    reply.threading = reply_threading(original.headers);
    reply.recipients = reply_all_addresses(original.headers, own_addresses);
    close_mailbox(client);
    return reply;
}

ForwardedOriginal forwarded_original(const RequestContext& request, int n, const char* uid)
{
    Pop3Client client;
    const Original original = open_original(client, request, n, uid);
    ForwardedOriginal forward;
    forward.subject = "Fwd: " + header_display_text(original.headers, "Subject: ");
    forward.text =
        forwarded_text(original.headers, original_text(original.start, original.end));
    for (int sequence : forwarded_part_numbers(original.start, original.end)) {
        const MimeEntity part = find_part_by_sequence(sequence, original.start, original.end);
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
    for (int sequence : sequences) {
        const MimeEntity part = find_part_by_sequence(sequence, original.start, original.end);
        if (!part.whole.start) {
            fail_changed(client, request);
        }
        attachments.push_back(part_attachment(part, sequence));
    }
    close_mailbox(client);
    return attachments;
}

}  // namespace wrenly
