#include "bench/wrenly_rows.h"

#include <cstdio>
#include <cstdlib>

#include "bench/child_run.h"
#include "bench/interleave.h"
#include "tests/support/delay_relay.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/wrenly_mail_site.h"
#include "toolkit/text.h"
#include "webmail/mail/base64.h"

namespace {

constexpr char kInboxUser[] = "inbox";
constexpr char kBigUser[] = "big";
constexpr char kPassword[] = "bench-pw";
constexpr int kInboxMessages = 40;
constexpr int kInboxRows = 17;
constexpr int kRoundTripMs = 20;
// The big user's messages, in this order.
constexpr int kAttachment10 = 1;
constexpr int kAttachment30 = 2;
constexpr int kView10 = 3;
constexpr int kView50 = 4;
// The crafted user's messages: nested elements to reply to, many parts to forward.
constexpr char kCraftedUser[] = "crafted";
constexpr int kNestedDivs = 1;
constexpr int kManyParts = 2;
constexpr char kScript[] = "/cgi-bin/wrenly";
constexpr char kPython[] = "/usr/bin/python3";

std::string inbox_message(int n)
{
    const std::string number = std::to_string(n);
    std::string text = "From: Sender " + number + " <sender" + number +
                       "@example.org>\nTo: inbox@example.org\nSubject: Message number " + number +
                       "\nDate: Tue, 04 Jul 2006 09:15:00 +0100\nMIME-Version: 1.0\n"
                       "Content-Type: text/plain; charset=utf-8\nReceived: from relay.example.org by mx.example.org;"
                       " Tue, 04 Jul 2006 09:15:00 +0100\n\n";
    while (text.size() < 6000)
        text += "A line of the body of the message, long enough to look like mail.\n";
    return text;
}

std::string random_bytes(size_t count, unsigned int seed)
{
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rand_r(&seed));
    return bytes;
}

// Base64 lines of 76 characters with LF line ends, as a Maildir holds them.
std::string base64_lines(const std::string& bytes)
{
    HeapString encoded = nullptr;
    wrenly::EncodeString64(reinterpret_cast<const unsigned char*>(bytes.data()), &encoded,
                           static_cast<int>(bytes.size()), 76);
    std::string text;
    for (const char* c = encoded; c && *c; ++c)
        if (*c != '\r')
            text += *c;
    heap_string_free(&encoded);
    return text;
}

std::string mixed_message(const std::string& subject, const std::string& parts)
{
    return "From: Alice <alice@example.org>\nTo: big@example.org\nSubject: " + subject +
           "\nDate: Tue, 04 Jul 2006 08:15:00 -0000\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\n\n" + parts + "--b1--\n";
}

std::string attachment_part(const std::string& bytes)
{
    return "--b1\nContent-Type: application/octet-stream; name=\"big.bin\"\nContent-Transfer-Encoding: base64\n\n" +
           base64_lines(bytes);
}

// A text line and the attachment (part 2).
std::string attachment_message(const std::string& bytes)
{
    return mixed_message("Attachment", "--b1\nContent-Type: text/plain\n\nsee the attachment\n" + attachment_part(bytes));
}

// Attachment bytes that make a message of about total_bytes as served:
// 57 bytes a line of 76 characters and CR LF.
size_t attachment_bytes_for(size_t total_bytes) { return total_bytes / 78 * 57; }

// A message to read: a 2 MB text part and a 1 MB quoted-printable HTML
// part as alternatives, and an attachment of attachment_bytes (5 MB: 7 MB
// as base64).
std::string view_message(size_t attachment_bytes)
{
    std::string text;
    const std::string line = "Some words of a long line, a link http://example.org/path?q=1 and more <text> & so on. ";
    while (text.size() < 2 * 1024 * 1024)
        text += line + line + "\n";
    std::string html = "<html><body>";
    while (html.size() < 1024 * 1024)
        html += "<p style=3D\"color:red\">Caf=C3=A9 paragraph with <b>bold</b> text</p>=\n";
    html += "</body></html>\n";
    return mixed_message("Reading",
                         "--b1\nContent-Type: multipart/alternative; boundary=\"b2\"\n\n"
                         "--b2\nContent-Type: text/plain; charset=utf-8\n\n" + text +
                             "--b2\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n" +
                             html + "--b2--\n" + attachment_part(random_bytes(attachment_bytes, 3)));
}

// HTML of 1.5 MB: nested div elements around a line of text.
std::string nested_divs_message()
{
    std::string html;
    while (html.size() < 1'500'000)
        html += "<div>";
    return "From: Mallory <mallory@example.org>\nTo: big@example.org\nSubject: Nested\nMIME-Version: 1.0\n"
           "Content-Type: text/html\n\n" + html + "deep text\n";
}

// 30 000 parts, each a named text file that a forward would carry.
std::string many_parts_message()
{
    std::string parts = "--b1\nContent-Type: text/plain\n\nmany parts\n";
    for (int i = 1; i < 30'000; ++i)
        parts += "--b1\nContent-Type: text/plain; name=\"p" + std::to_string(i) + ".txt\"\n\nx\n";
    return mixed_message("Many parts", parts);
}

// Served size: every LF becomes CR LF.
double served_megabytes(const std::string& message)
{
    size_t lines = 0;
    for (char c : message)
        lines += c == '\n';
    return (message.size() + lines) / 1e6;
}

struct MailSetup {
    DovecotServer server;
    DelayRelay relay;
    WrenlyMailSite site;        // POPPort is Dovecot's
    WrenlyMailSite relay_site;  // POPPort is the relay's
    std::string attachment10, attachment30;  // the attachments' bytes
    double megabytes[5] = {};   // served size of the big user's messages
    std::string view_page_mark = "big.bin";
};

bool start_mail(MailSetup* mail)
{
    std::vector<std::string> inbox;
    for (int n = 1; n <= kInboxMessages; ++n)
        inbox.push_back(inbox_message(n));
    mail->attachment10 = random_bytes(attachment_bytes_for(10'000'000), 1);
    mail->attachment30 = random_bytes(attachment_bytes_for(30'000'000), 2);
    const std::vector<std::string> big = {attachment_message(mail->attachment10),
                                          attachment_message(mail->attachment30), view_message(5 * 1024 * 1024),
                                          view_message(attachment_bytes_for(47'000'000))};
    for (size_t i = 0; i < big.size(); ++i)
        mail->megabytes[i + 1] = served_megabytes(big[i]);
    const std::string config = "SessionTimeout=86400\nInboxRows=" + std::to_string(kInboxRows) + "\n";
    return mail->server.start() && mail->server.add_user(kInboxUser, kPassword, inbox) &&
           mail->server.add_user(kBigUser, kPassword, big) &&
           mail->server.add_user(kCraftedUser, kPassword, {nested_divs_message(), many_parts_message()}) &&
           start_delay_relay(&mail->relay, mail->server.port(), kRoundTripMs) &&
           make_wrenly_mail_site(&mail->site, mail->server.port(), config) &&
           make_wrenly_mail_site(&mail->relay_site, mail->relay.port, config);
}

void stop_mail(MailSetup* mail)
{
    stop_delay_relay(&mail->relay);
    remove_wrenly_mail_site(&mail->site);
    remove_wrenly_mail_site(&mail->relay_site);
    mail->server.stop();
}

Command wrenly_command(const WrenlyMailSite& site, const std::string& user, const std::string& query,
                       const std::string& stdout_path)
{
    const std::string full = query + "&sess=" + wrenly_session_token(site, user, kPassword);
    return Command{site.program, {}, cgi_environment("GET", kScript, full, {"TMPDIR=" + site.dir}), site.dir,
                   "/dev/null", stdout_path};
}

std::string response_body(const std::string& response)
{
    const size_t blank = response.find("\n\n");
    return blank == std::string::npos ? std::string() : response.substr(blank + 2);
}

Command anchor_retr(const BenchOptions& options, int port, int message)
{
    Command command;
    command.program = options.bin_dir + "/pop3_part";
    command.arguments = {std::to_string(port), kBigUser, kPassword, std::to_string(message)};
    return command;
}

Command base64_decoder(const std::string& stdout_path)
{
    Command command;
    command.program = "/usr/bin/base64";
    command.arguments = {"-d"};
    command.stdout_path = stdout_path;
    return command;
}

bool attachment_row(const BenchOptions& options, const MailSetup& mail, int message, const std::string& bytes,
                    std::vector<Row>* rows)
{
    char work[96];
    snprintf(work, sizeof work, "Attachment download, %.0f MB message", mail.megabytes[message]);
    const std::string query = "action=att&msg=" + std::to_string(message) + "&name=big.bin&seq=2";
    // First both once into files, to check that each delivers the attachment.
    const std::string ours_file = mail.site.dir + "/bench-att.out", theirs_file = mail.site.dir + "/bench-att.anchor";
    bool ok = run_measured(wrenly_command(mail.site, kBigUser, query, ours_file)).ok &&
              response_body(read_text_file(ours_file)) == bytes &&
              run_pipeline(anchor_retr(options, mail.server.port(), message), base64_decoder(theirs_file)).ok &&
              read_text_file(theirs_file) == bytes;
    std::remove(ours_file.c_str());
    std::remove(theirs_file.c_str());
    std::vector<double> ours, theirs, our_peaks, their_peaks;
    if (ok)
        interleave(
            options.rounds,
            [&] {
                const RunResult result = run_measured(wrenly_command(mail.site, kBigUser, query, "/dev/null"));
                ok = ok && result.ok;
                ours.push_back(result.seconds);
                our_peaks.push_back(result.peak_kib);
            },
            [&] {
                const RunResult result =
                    run_pipeline(anchor_retr(options, mail.server.port(), message), base64_decoder("/dev/null"));
                ok = ok && result.ok;
                theirs.push_back(result.seconds);
                their_peaks.push_back(result.peak_kib);
            });
    if (!ok) {
        rows->push_back(failed_row(work, "a download"));
        return false;
    }
    const double peak = median(our_peaks), their_peak = median(their_peaks);
    char ratio[64], peak_text[64];
    snprintf(ratio, sizeof ratio, "time %.2f, memory %.1f", median(ours) / median(theirs), peak / their_peak);
    snprintf(peak_text, sizeof peak_text, "%s (%.1f× message)", format_mb(peak).c_str(),
             peak * 1024 / 1e6 / mail.megabytes[message]);
    rows->push_back(Row{work, format_ms(median(ours)),
                        "RETR piped into base64 -d: " + format_ms(median(theirs)) + ", " + format_mb(their_peak), ratio,
                        peak_text, message == kAttachment30 ? "time ≤ 1.2, memory ≤ 8 MB" : "time ≤ 1.2"});
    return true;
}

struct PageFigures {
    bool ok = true;
    std::vector<double> seconds, peaks, retrievals;
};

// A page of user's mailbox (query, checked to hold mark) against a plain
// retrieval of message, interleaved round by round.
PageFigures measure_page(const BenchOptions& options, const MailSetup& mail, const char* user,
                         const std::string& query, const std::string& mark, int message)
{
    PageFigures figures;
    const std::string page = mail.site.dir + "/bench-page.out";
    interleave(
        options.rounds,
        [&] {
            const RunResult result = run_measured(wrenly_command(mail.site, user, query, page));
            figures.ok = figures.ok && result.ok && read_text_file(page).find(mark) != std::string::npos;
            figures.seconds.push_back(result.seconds);
            figures.peaks.push_back(result.peak_kib);
        },
        [&] {
            Command retrieval = anchor_retr(options, mail.server.port(), message);
            retrieval.arguments[1] = user;
            const RunResult result = run_measured(retrieval);
            figures.ok = figures.ok && result.ok;
            figures.retrievals.push_back(result.seconds);
        });
    std::remove(page.c_str());
    return figures;
}

// The Reply or Forward page (action) of a crafted message, reached by the
// link of its message page, against a plain retrieval of the message.
bool crafted_row(const BenchOptions& options, const MailSetup& mail, int message, const char* action,
                 const char* work, std::vector<Row>* rows)
{
    const std::string page = mail.site.dir + "/bench-crafted.out";
    const std::string read = "action=read&msg=" + std::to_string(message);
    bool ok = run_measured(wrenly_command(mail.site, kCraftedUser, read, page)).ok;
    const std::string shown = read_text_file(page);
    const size_t link = shown.find(std::string("?action=") + action + "&");
    const size_t sess = link == std::string::npos ? link : shown.find("&sess=", link);
    ok = ok && sess != std::string::npos;
    const std::string query = ok ? shown.substr(link + 1, sess - link - 1) : "";
    std::remove(page.c_str());
    const PageFigures figures = ok ? measure_page(options, mail, kCraftedUser, query, "</html>", message) : PageFigures{};
    if (!ok || !figures.ok) {
        rows->push_back(failed_row(work, "the page"));
        return false;
    }
    rows->push_back(Row{work, format_ms(median(figures.seconds)), "RETR (pop3_part): " + format_ms(median(figures.retrievals)),
                        format_text("%.1f", median(figures.seconds) / median(figures.retrievals)),
                        format_mb(median(figures.peaks)), "time ≤ 2 s"});
    return true;
}

// The message page against a plain retrieval of the same message (RETR,
// its attachment's lines written out), and its memory against the size.
bool view_row(const BenchOptions& options, const MailSetup& mail, int message, const char* target,
              std::vector<Row>* rows)
{
    const std::string work = format_text("Message view, %.0f MB message", mail.megabytes[message]);
    const PageFigures figures = measure_page(options, mail, kBigUser, "action=read&msg=" + std::to_string(message),
                                             mail.view_page_mark, message);
    if (!figures.ok) {
        rows->push_back(failed_row(work, "the page"));
        return false;
    }
    const double size = mail.megabytes[message];
    const double peak_mb = median(figures.peaks) * 1024 / 1e6;
    const double time_ratio = median(figures.seconds) / median(figures.retrievals);
    rows->push_back(Row{work, format_ms(median(figures.seconds)),
                        format_text("RETR (pop3_part): %s; message size %.1f MB",
                                    format_ms(median(figures.retrievals)).c_str(), size),
                        format_text("time %.2f, memory / size %.2f", time_ratio, peak_mb / size),
                        format_mb(median(figures.peaks)), target});
    return true;
}

// Seconds that poplib took for the commands on the port (the traffic
// alone, timed inside Python); negative on failure.
double poplib_seconds(const BenchOptions& options, int port, const std::string& commands_file)
{
    const std::string command = std::string(kPython) + " '" + options.source_dir + "/bench/anchors/poplib_replay.py' " +
                                std::to_string(port) + " '" + commands_file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    double seconds = -1;
    if (!pipe)
        return seconds;
    if (fscanf(pipe, "%lf", &seconds) != 1)
        seconds = -1;
    return pclose(pipe) == 0 ? seconds : -1;
}

int count_of(const std::string& text, const std::string& piece)
{
    int count = 0;
    for (size_t at = 0; (at = text.find(piece, at)) != std::string::npos; at += piece.size())
        ++count;
    return count;
}

struct InboxFigures {
    bool ok = true;
    std::vector<double> ours, theirs, peaks;
    RelayCounts our_counts, their_counts;  // of the last run of each
};

// The inbox page through site, against poplib sending the same commands to
// port. The commands are those the page sent through the relay first.
InboxFigures measure_inbox(const BenchOptions& options, MailSetup* mail, const WrenlyMailSite& site, int port)
{
    InboxFigures figures;
    const std::string query = "action=inbox";
    const std::string page = site.dir + "/bench-inbox.out";
    const std::string commands_file = site.dir + "/bench-commands.txt";
    take_relay_counts(&mail->relay);
    figures.ok = run_measured(wrenly_command(mail->relay_site, kInboxUser, query, page)).ok &&
                 count_of(read_text_file(page), ">Message number ") == kInboxRows;
    write_text_file(commands_file, take_relay_counts(&mail->relay).client_bytes);
    interleave(
        options.rounds,
        [&] {
            const RunResult result = run_measured(wrenly_command(site, kInboxUser, query, "/dev/null"));
            figures.ok = figures.ok && result.ok;
            figures.ours.push_back(result.seconds);
            figures.peaks.push_back(result.peak_kib);
            figures.our_counts = take_relay_counts(&mail->relay);
        },
        [&] {
            const double seconds = poplib_seconds(options, port, commands_file);
            figures.ok = figures.ok && seconds > 0;
            figures.theirs.push_back(seconds);
            figures.their_counts = take_relay_counts(&mail->relay);
        });
    return figures;
}

std::string traffic(double seconds, const RelayCounts& counts)
{
    char text[96];
    snprintf(text, sizeof text, "%s, %d round trips, %d commands", format_ms(seconds).c_str(), counts.round_trips,
             counts.commands);
    return text;
}

bool inbox_rows(const BenchOptions& options, MailSetup* mail, std::vector<Row>* rows)
{
    const std::string rows_text = std::to_string(kInboxRows) + " rows";
    const std::string slow_work = "Inbox page, " + rows_text + ", " + std::to_string(kRoundTripMs) + " ms round trip";
    const InboxFigures slow = measure_inbox(options, mail, mail->relay_site, mail->relay.port);
    const std::string fast_work = "Inbox page, " + rows_text + ", loopback";
    const InboxFigures fast = measure_inbox(options, mail, mail->site, mail->server.port());
    if (!slow.ok || !fast.ok) {
        rows->push_back(failed_row(slow.ok ? fast_work : slow_work, "a page"));
        return false;
    }
    rows->push_back(Row{slow_work, traffic(median(slow.ours), slow.our_counts),
                        "poplib, same commands: " + traffic(median(slow.theirs), slow.their_counts),
                        format_ratio(median(slow.ours) / median(slow.theirs)), format_mb(median(slow.peaks)),
                        "≤ 8 round trips, ≤ 250 ms"});
    rows->push_back(Row{fast_work, format_ms(median(fast.ours)), "poplib, same commands: " + format_ms(median(fast.theirs)),
                        format_ratio(median(fast.ours) / median(fast.theirs)), format_mb(median(fast.peaks)), ""});
    return true;
}

}  // namespace

bool run_wrenly_rows(const BenchOptions& options, std::vector<Row>* rows)
{
    MailSetup mail;
    if (!start_mail(&mail)) {
        fprintf(stderr, "Dovecot:\n%s\n", mail.server.log_text().c_str());
        rows->push_back(failed_row("Wrenly against Dovecot", "Dovecot, the relay or the site did not start"));
        stop_mail(&mail);
        return false;
    }
    fprintf(stderr, "bench: attachment downloads\n");
    bool ok = attachment_row(options, mail, kAttachment10, mail.attachment10, rows);
    ok = attachment_row(options, mail, kAttachment30, mail.attachment30, rows) && ok;
    fprintf(stderr, "bench: message view\n");
    ok = view_row(options, mail, kView10, "memory / size ≤ 2", rows) && ok;
    ok = view_row(options, mail, kView50, "time ≤ 1.3, memory ≤ 16 MB", rows) && ok;
    fprintf(stderr, "bench: reply and forward of crafted mail\n");
    ok = crafted_row(options, mail, kNestedDivs, "reply", "Reply to 1.5 MB of nested divs", rows) && ok;
    ok = crafted_row(options, mail, kManyParts, "forward", "Forward of a 30 000-part message", rows) && ok;
    fprintf(stderr, "bench: inbox pages\n");
    ok = inbox_rows(options, &mail, rows) && ok;
    stop_mail(&mail);
    return ok;
}
