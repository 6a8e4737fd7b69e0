// Wrenly's attachment download run as the web server runs it, against a
// real Dovecot: the part the message page links to, byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/web_server.h"
#include "tests/support/wrenly_mail_site.h"
#include "webmail/frontend/attachment_download.h"
#include "webmail/frontend/session_token.h"

namespace {

constexpr char kUser[] = "downloader";
constexpr char kPassword[] = "pw";

const std::string kPdf = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
// The 1x1 PNG of the fixtures' generator.
std::string fixture_png()
{
    const std::string hex =
        "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
        "1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082";
    std::string bytes;
    for (size_t at = 0; at < hex.size(); at += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
    return bytes;
}

std::string mixed_message(const std::string& subject, const std::string& parts)
{
    return "From: Alice <alice@example.org>\nTo: downloader@example.net\nSubject: " + subject +
           "\nDate: Tue, 04 Jul 2006 08:15:00 -0000\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"b1\"\n\npreamble\n" +
           parts + "--b1--\n";
}

std::string text_part(const std::string& text) { return "--b1\nContent-Type: text/plain\n\n" + text + "\n"; }

// A binary attachment whose base64 starts after blank lines, a part without
// a name, a name with bytes outside ASCII and a hostile name.
std::string binary_message()
{
    return mixed_message(
        "Binary", text_part("see the attachment") +
                      "--b1\nContent-Type: application/octet-stream; name=\"bytes.bin\"\n"
                      "Content-Transfer-Encoding: base64\n\n\n\n" +
                      base64_lines(all_bytes()) +
                      "--b1\nContent-Type: text/plain\n\nno name here\n"
                      "--b1\nContent-Type: text/plain; name=\"R\xC3\xA9sum\xC3\xA9 2006.txt\"\n\nCV\n"
                      "--b1\nContent-Type: text/plain\nContent-Disposition: attachment;\n"
                      " filename=\"a;b\\\"c<x>.txt\"\n\nhostile name\n");
}

class WrenlyAttachmentTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DovecotServer;
        ASSERT_TRUE(server_->start()) << server_->log_text();
        ASSERT_TRUE(server_->add_user(
            kUser, kPassword,
            {read_mail_fixture("nested_alternative.eml"), read_mail_fixture("inline_image.eml"), binary_message(),
             read_mail_fixture("boundary_case.eml"), read_mail_fixture("no_boundary.eml"),
             read_mail_fixture("hostile.eml"), read_mail_fixture("depth5.eml"), read_mail_fixture("file_names.eml")}));
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(make_wrenly_mail_site(&site_, server_->port()));
        token_ = wrenly_session_token(site_, kUser, kPassword);
    }
    void TearDown() override
    {
        // Every download removed its temporary file.
        for (const auto& entry : std::filesystem::directory_iterator(site_.dir))
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        remove_wrenly_mail_site(&site_);
    }

    ChildResult get(const std::string& query)
    {
        const ChildResult result = run_wrenly_get(site_, query + "&sess=" + token_);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exit_code, 0);
        return result;
    }

    std::string download(int message, int sequence, const std::string& name = "x")
    {
        return get("action=att&msg=" + std::to_string(message) + "&name=" + name + "&seq=" + std::to_string(sequence))
            .out;
    }

    struct Response {
        std::string head;  // header lines with their line feeds
        std::string body;
    };
    static Response split(const std::string& out)
    {
        const size_t blank = out.find("\n\n");
        if (blank == std::string::npos)
            return Response{out, ""};
        return Response{out.substr(0, blank + 1), out.substr(blank + 2)};
    }

    static DovecotServer* server_;
    WrenlyMailSite site_;
    std::string token_;
};
DovecotServer* WrenlyAttachmentTest::server_ = nullptr;

const char kSafetyLines[] = "X-Content-Type-Options: nosniff\nContent-Security-Policy: sandbox; default-src 'none'\n";

TEST_F(WrenlyAttachmentTest, DownloadsArePartsByteForByte)
{
    const struct {
        int message;
        int sequence;
        std::string disposition;
        std::string type;
        std::string bytes;
    } cases[] = {
        {1, 3, "Content-disposition: attachment; filename=\"report.pdf\"\n", "application/pdf", kPdf},
        {2, 2, "Content-disposition: inline; filename=\"dot.png\"\n", "image/png", fixture_png()},
        {3, 2, "Content-disposition: attachment; filename=\"bytes.bin\"\n", "application/octet-stream", all_bytes()},
        {3, 3, "Content-disposition: inline; filename=\"part-3.txt\"\n", "text/plain", "no name here"},
        // The line break before a delimiter belongs to it, the part's own stay.
        {4, 2, "Content-disposition: inline; filename=\"part-2.txt\"\n", "text/plain", "two\r\n"},
    };
    for (const auto& c : cases) {
        const Response response = split(download(c.message, c.sequence));
        EXPECT_EQ(response.head, "Content-type: " + c.type + "\n" + c.disposition + kSafetyLines +
                                     "Content-Length: " + std::to_string(c.bytes.size()) + "\n")
            << c.message << "/" << c.sequence;
        EXPECT_EQ(response.body, c.bytes) << c.message << "/" << c.sequence;
    }
}

TEST_F(WrenlyAttachmentTest, EveryLinkOfTheMessagePageFetchesItsPart)
{
    const std::regex link("action=att&msg=(\\d+)&name=([^&\"]*)&seq=(\\d+)&sess=");
    int links = 0;
    for (int message = 1; message <= 8; ++message) {
        const std::string page = get("action=read&msg=" + std::to_string(message)).out;
        for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
            ++links;
            const std::string out = download(std::stoi((*it)[1]), std::stoi((*it)[3]), (*it)[2]);
            EXPECT_NE(out.find("filename="), std::string::npos) << (*it)[0] << "\n" << out;
        }
    }
    EXPECT_GE(links, 12);
}

// True when every line of the head is one of the response's own.
bool has_only_own_lines(const std::string& head)
{
    static const std::regex own("(Content-type: [^\n]*\n)(Content-disposition: (inline|attachment); "
                                "filename=\"[^\"\n\r]*\"(; filename\\*=UTF-8''[A-Za-z0-9%._~-]*)?\n)?"
                                "X-Content-Type-Options: nosniff\nContent-Security-Policy: sandbox; "
                                "default-src 'none'\nContent-Length: \\d+\n");
    return std::regex_match(head, own) && head.find('\r') == std::string::npos;
}

TEST_F(WrenlyAttachmentTest, FileNamesAndTypesStayInTheirHeaderLines)
{
    const struct {
        int message;
        int sequence;
        std::string first_lines;
    } cases[] = {
        {6, 3,
         "Content-type: application/pdf\nContent-disposition: attachment; filename=\"x><script>alert(5)</script>.pdf\"; "
         "filename*=UTF-8''x%22%3E%3Cscript%3Ealert%285%29%3C%2Fscript%3E.pdf\n"},
        // A type that is no media type is text/plain, as RFC 2045 has it.
        {6, 4, "Content-type: text/plain\nContent-disposition: inline; filename=\"dot.png\"\n"},
        {3, 4,
         "Content-type: text/plain\nContent-disposition: inline; filename=\"R__sum__ 2006.txt\"; "
         "filename*=UTF-8''R%C3%A9sum%C3%A9%202006.txt\n"},
        {3, 5,
         "Content-type: text/plain\nContent-disposition: inline; filename=\"a;bc<x>.txt\"; "
         "filename*=UTF-8''a%3Bb%22c%3Cx%3E.txt\n"},
    };
    for (const auto& c : cases) {
        const std::string head = split(download(c.message, c.sequence)).head;
        EXPECT_EQ(head.rfind(c.first_lines, 0), 0u) << head;
        EXPECT_TRUE(has_only_own_lines(head)) << head;
    }

    // A name and a type with line breaks of their own, as no server hands over.
    const std::string part = "Content-Type: text/html\rSet-Cookie: a=1; name=\"evil\rSet-Cookie: b=2\n.txt\"\r\n"
                             "\r\n<b>x</b>";
    const ChildResult written = run_in_child([&part] {
        wrenly::write_attachment_response(wrenly::read_mime_entity(part.data(), part.data() + part.size(), "text/plain"),
                                          true, 1);
    });
    const Response response = split(written.out);
    // A bare CR ends no line: the type is no media type, and the header
    // block ends at the line that is no field.
    EXPECT_EQ(response.head.rfind("Content-type: text/plain\nContent-disposition: inline; filename=\"evil", 0), 0u)
        << written.out;
    EXPECT_TRUE(has_only_own_lines(response.head)) << written.out;
    EXPECT_EQ(response.body, ".txt\"\r\n\r\n<b>x</b>");
}

TEST_F(WrenlyAttachmentTest, MissingOrUnknownPartsGiveAnEmptyResponse)
{
    for (const std::string query :
         {"action=att&msg=1&name=x&seq=0", "action=att&msg=1&seq=3", "action=att&msg=1&name=&seq=9",
          "action=att&msg=0&name=x&seq=3", "action=att&msg=1&name=x", "action=att&msg=1&name=x&seq=",
          "action=att&msg=1&name=x&seq=9", "action=att&msg=5&name=x&seq=2", "action=att&msg=99&name=x&seq=1"}) {
        EXPECT_EQ(get(query).out, "") << query;
    }
}

// Names as mailers write them (RFC 2231, quoted, none): each link of the
// page downloads its part under its name, given whole in filename*=
// (RFC 6266) whenever the ASCII filename= lost any of it.
TEST_F(WrenlyAttachmentTest, EveryNameDownloadsUnderItself)
{
    const std::string page = get("action=read&msg=8").out;
    const struct {
        int sequence;
        std::string link_name;  // percent-encoded UTF-8, as in the page's link
        std::string disposition;
        std::string bytes;
    } cases[] = {
        {2, "r%C3%A9sum%C3%A9.pdf",
         "attachment; filename=\"r__sum__.pdf\"; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", "CV of 2006\n"},
        {3, "Gr%C3%B6%C3%9Fenverh%C3%A4ltnisse%20der%20verschiedenen%20Einkommensklassen%20im%20Jahresvergleich%202006.pdf",
         "attachment; filename=\"Gr____enverh__ltnisse der verschiedenen Einkommensklassen im Jahresvergleich "
         "2006.pdf\"; filename*=UTF-8''Gr%C3%B6%C3%9Fenverh%C3%A4ltnisse%20der%20verschiedenen%20"
         "Einkommensklassen%20im%20Jahresvergleich%202006.pdf",
         kPdf},
        {4, "caf%C3%A9.txt", "attachment; filename=\"caf__.txt\"; filename*=UTF-8''caf%C3%A9.txt", "caf\xE9\n"},
        {5, "say%20%22hi%22.txt", "inline; filename=\"say hi.txt\"; filename*=UTF-8''say%20%22hi%22.txt", "quoted\n"},
        {6, "part-6.bin", "attachment; filename=\"part-6.bin\"", fixture_png()},
        {7, "plain%20continued%20name.txt", "attachment; filename=\"plain continued name.txt\"", "split\n"},
    };
    for (const auto& c : cases) {
        const std::string link = "action=att&msg=8&name=" + c.link_name + "&seq=" + std::to_string(c.sequence) + "&";
        EXPECT_NE(page.find(link), std::string::npos) << link << "\n" << page;
        const Response response = split(download(8, c.sequence, c.link_name));
        EXPECT_NE(response.head.find("\nContent-disposition: " + c.disposition + "\n"), std::string::npos)
            << c.sequence << "\n" << response.head;
        EXPECT_TRUE(has_only_own_lines(response.head)) << response.head;
        EXPECT_EQ(response.body, c.bytes) << c.sequence;
    }
    for (const char* shown : {"\nr\xC3\xA9sum\xC3\xA9.pdf</a>", "\ncaf\xC3\xA9.txt</a>", "\nsay &quot;hi&quot;.txt</a>",
                              "\nplain continued name.txt</a>"})
        EXPECT_NE(page.find(shown), std::string::npos) << shown;
    // A link written with an empty name by an older page still fetches its part.
    const Response unnamed = split(download(1, 3, ""));
    EXPECT_EQ(unnamed.head.rfind("Content-type: application/pdf\n", 0), 0u) << unnamed.head;
    EXPECT_EQ(unnamed.body, kPdf);
}

TEST_F(WrenlyAttachmentTest, NestedPartsAreNumberedAsThePageNumbersThem)
{
    const std::string page = get("action=read&msg=7").out;
    const size_t last = page.rfind("<b>Message part:");
    ASSERT_NE(last, std::string::npos) << page;
    const int count = std::stoi(page.substr(last + 16));
    for (int sequence = 1; sequence <= count; ++sequence) {
        const std::string body = split(download(7, sequence)).body;
        EXPECT_NE(page.find(body.substr(0, body.find('\r'))), std::string::npos) << sequence << ": " << body;
    }
}

TEST_F(WrenlyAttachmentTest, UnreachableServerGivesTheErrorPage)
{
    remove_wrenly_mail_site(&site_);
    ASSERT_TRUE(make_wrenly_mail_site(&site_, 1));
    token_ = wrenly_session_token(site_, kUser, kPassword);
    EXPECT_NE(download(1, 3).find("Can't connect to remote server on specified port"), std::string::npos);
}

// Through lighttpd, as a browser gets it: the server keeps the bytes and
// the safety lines.
TEST_F(WrenlyAttachmentTest, DownloadThroughTheWebServerKeepsEveryByte)
{
    const std::string dir = make_scratch_dir();
    WebServer web;
    ASSERT_TRUE(start_web_server(dir + "/runtime", &web));
    const std::string cgi_bin = web.runtime + "/cgi-bin/";
    write_text_file(cgi_bin + "Wrenly.ini", "[Config]\nPOPPort=" + std::to_string(server_->port()) + "\n");
    wrenly::set_session_key_path((cgi_bin + wrenly::kSessionKeyFileName).c_str());
    const std::string token = wrenly::make_session_token("127.0.0.1", kUser, kPassword, "127.0.0.1");
    const std::string answer =
        http_get(web.port, "/cgi-bin/wrenly?action=att&msg=3&name=bytes.bin&seq=2&sess=" + token);
    // A name the server must pass on in RFC 2231 form, not fail on.
    const std::string named =
        http_get(web.port, "/cgi-bin/wrenly?action=att&msg=8&name=r%C3%A9sum%C3%A9.pdf&seq=2&sess=" + token);
    stop_web_server(&web);
    remove_scratch_dir(dir);
    const size_t blank = answer.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos) << answer;
    const std::string head = answer.substr(0, blank + 2);
    EXPECT_EQ(head.rfind("HTTP/1.0 200", 0), 0u) << head;
    for (const char* line : {"Content-type: application/octet-stream\r\n", "X-Content-Type-Options: nosniff\r\n",
                             "Content-Security-Policy: sandbox; default-src 'none'\r\n", "Content-Length: 512\r\n",
                             "Content-disposition: attachment; filename=\"bytes.bin\"\r\n"})
        EXPECT_NE(head.find(line), std::string::npos) << line << "\n" << head;
    EXPECT_EQ(answer.substr(blank + 4), all_bytes());
    EXPECT_EQ(named.rfind("HTTP/1.0 200", 0), 0u) << named;
    EXPECT_NE(named.find("\r\nContent-disposition: attachment; filename=\"r__sum__.pdf\"; "
                         "filename*=UTF-8''r%C3%A9sum%C3%A9.pdf\r\n"),
              std::string::npos)
        << named;
    EXPECT_TRUE(named.ends_with("\r\n\r\nCV of 2006\n")) << named;
}

}  // namespace
