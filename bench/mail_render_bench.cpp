// The message page's rows for a 10 MB message (a 7 MB base64 attachment, a
// 2 MB text part and an HTML part) against `base64 -d` of the same
// attachment as the floor, timed side by side in one run.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "webmail/mail/base64.h"
#include "webmail/mail/message_headers.h"
#include "webmail/mail/mime_decoder.h"
#include "webmail/mail/part_render.h"

namespace {

constexpr size_t kAttachmentBytes = 5 * 1024 * 1024;  // 7 MB once in base64
constexpr size_t kTextBytes = 2 * 1024 * 1024;
constexpr size_t kHtmlBytes = 1024 * 1024;
constexpr int kRounds = 3;

// The fixed seed gives the same attachment in every run, so runs can be compared. The encoder's
// heap string is copied into text before it is freed, and a null result becomes an empty string.
std::string attachment_base64()
{
    std::string bytes(kAttachmentBytes, '\0');
    unsigned int seed = 12345;
    for (char& c : bytes)
        c = static_cast<char>(rand_r(&seed));
    HeapString encoded = nullptr;
    wrenly::EncodeString64(reinterpret_cast<const unsigned char*>(bytes.data()), &encoded, static_cast<int>(bytes.size()), 76);
    std::string text = encoded ? encoded : "";
    heap_string_free(&encoded);
    return text;
}

std::string text_part()
{
    std::string text;
    const std::string line = "Some words of a long line, a link http://example.org/path?q=1 and more <text> & so on. ";
    while (text.size() < kTextBytes)
        text += line + line + "\r\n";
    return text;
}

std::string html_part()
{
    std::string html = "<html><body>";
    // The "=3D" and "=C3=A9" escapes give the quoted-printable decoder real work, and the "=" at
    // the end of each line is a soft break, so the decoded HTML is one very long line. The size
    // limit applies to the encoded text.
    while (html.size() < kHtmlBytes)
        html += "<p style=3D\"color:red\">Caf=C3=A9 paragraph with <b>bold</b> text</p>=\r\n";
    return html + "</body></html>\r\n";
}

// Boundary b1 encloses an alternative part, itself split by b2 into text and HTML, and then the
// attachment. There are no message headers, so main passes the outer boundary to decode_mime_text
// as "--b1".
std::string message_body(const std::string& attachment)
{
    return "\r\n--b1\r\nContent-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n"
           "--b2\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text_part() +
           "\r\n--b2\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           html_part() + "\r\n--b2--\r\n"
           "\r\n--b1\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + attachment + "\r\n--b1--\r\n";
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main()
{
    const std::string attachment = attachment_base64();
    const std::string body = message_body(attachment);
    // base64(1) reads LF line ends only.
    std::string lf_attachment;
    for (char c : attachment)
        if (c != '\r')
            lf_attachment += c;
    char path[] = "/tmp/mail_render_bench_XXXXXX";
    const int fd = mkstemp(path);
    // A short write counts as a failure too, since base64 would then decode less than the renderer
    // does.
    if (fd < 0 || write(fd, lf_attachment.data(), lf_attachment.size()) != static_cast<ssize_t>(lf_attachment.size()))
        return 1;
    close(fd);
    const std::string floor_command = std::string("base64 -d ") + path + " > /dev/null";

    // The report still needs the real standard output, so it is duplicated before freopen points
    // stdout at /dev/null. In the other order the duplicate would lead to /dev/null as well.
    FILE* terminal = fdopen(dup(fileno(stdout)), "w");
    if (!terminal || !freopen("/dev/null", "w", stdout))
        return 1;
    wrenly::set_part_render_settings(120, false);
    // Each side keeps its fastest round, the one least disturbed by other load. The huge start
    // value is replaced in the first round.
    double render = 1e9, floor = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        wrenly::decode_mime_text("", body.c_str(), "--b1", 1, 3, "/cgi-bin/wrenly", "SESSION");
        // Flushing inside the timed stretch charges output still in the stdio buffer to the round
        // that produced it.
        fflush(stdout);
        render = std::min(render, seconds_since(start));
        start = std::chrono::steady_clock::now();
        // The floor includes starting a shell and the base64 process, while the renderer runs
        // inside this process.
        if (system(floor_command.c_str()) != 0)
            return 1;
        floor = std::min(floor, seconds_since(start));
    }
    unlink(path);
    fprintf(terminal, "message: %.1f MB (attachment %.1f MB base64)\n", body.size() / 1e6, attachment.size() / 1e6);
    // The ratio is render time over floor: 0.060 s against 0.030 s prints 2.00.
    fprintf(terminal, "message page rows: %.3f s   base64 -d of the attachment: %.3f s   ratio %.2f\n", render, floor,
            render / floor);
    fclose(terminal);
    return 0;
}
