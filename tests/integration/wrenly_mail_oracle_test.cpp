// How Wrenly shows real mail, judged by an independent reader: every
// fixture of tests/fixtures/mail/oracle in a real Dovecot mailbox, its read
// page and every attachment link on it fetched as the web server runs the
// program, and compared with what Python's email package (policy=default)
// reads from the same bytes. One test per fixture; each failure names the
// field that differs.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/dovecot_server.h"
#include "tests/support/mail_fixtures.h"
#include "tests/support/python_email.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

constexpr char kUser[] = "oracle";
constexpr char kPassword[] = "pw";

// One row per fixture, in mailbox order (row i is message i + 1).
const char* const kFixtures[] = {
    "ct_control.eml",
    "ct_fold_after_semicolon.eml",
    "ct_quoted_boundary_folded.eml",
    "ct_boundary_on_next_line.eml",
    "ct_unquoted_then_quoted.eml",
    "ct_no_space_after_colon.eml",
    // Python keeps the comments in get_content_type(), so it reads the text
    // part as an inline text rather than as the body; both must be shown.
    "ct_params_order_comments.eml",
    "delim_prefix_boundary.eml",
    "delim_in_body_line.eml",
    "delim_transport_padding.eml",
    "delim_no_close.eml",
    "untyped_parts.eml",
    "digest_default_rfc822.eml",
    "single_png.eml",
    "single_pdf.eml",
    "single_text_attachment.eml",
    "text_attachment_part.eml",
    "forwarded_rfc822.eml",
    "forwarded_multipart.eml",
    "download_quoted_printable.eml",
    "download_trailing_space.eml",
    "charset_windows_1250.eml",
    "charset_windows_1251.eml",
    "charset_koi8_r.eml",
    "charset_euc_kr.eml",
    "charset_gb2312.eml",
    "charset_gbk.eml",
    "charset_gb18030.eml",
    "charset_big5.eml",
    "charset_shift_jis.eml",
    "charset_iso_2022_jp.eml",
    "charset_utf_7.eml",
    "charset_us_ascii.eml",
    "charset_ks_c_5601_1987.eml",
    "charset_parts.eml",
    "fname_outlook_encoded_word.eml",
    "fname_gmail_encoded_word.eml",
    "fname_folded_after_equals.eml",
    "fname_disposition_preferred.eml",
    "fname_empty_name.eml",
    "fname_disposition_first.eml",
    "fname_rfc2231.eml",
    "fname_rfc2231_continuations.eml",
    "from_comment.eml",
    "from_several.eml",
    "from_quoted_at.eml",
    "from_quoted_name.eml",
    "from_group.eml",
    "nul_mid_body.eml",
    "nul_in_header.eml",
    "no_blank_line.eml",
    "html_without_body.eml",
    "unnamed_media.eml",
    "alternative_plain_html.eml",
    "alternative_in_mixed.eml",
    "subject_no_space.eml",
    "subject_folded.eml",
    "subject_charsets.eml",
    "subject_adjacent_words.eml",
    "rfc2046_sample.eml",
    "rfc2046_sample_folded.eml",
    "rfc2049_appendix_a.eml",
    "rfc2045_charset_comment.eml",
    "rfc2047_section8.eml",
    "rfc2231_language_subject.eml",
    "rfc2231_charset_language.eml",
    "rfc2231_mixed_sections.eml",
    "rfc2231_url_sections.eml",
};

std::string oracle_fixture(const std::string& name) { return read_mail_fixture("oracle/" + name); }

void append_utf8(std::string& out, unsigned long code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// HTML character references as a browser reads them (the named ones that
// pages write).
std::string html_unescaped(const std::string& html)
{
    static const std::pair<const char*, const char*> named[] = {
        {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
    std::string out;
    for (size_t at = 0; at < html.size(); ++at) {
        const size_t semicolon = html[at] == '&' ? html.find(';', at) : std::string::npos;
        if (semicolon == std::string::npos || semicolon - at > 10) {
            out += html[at];
            continue;
        }
        const std::string name = html.substr(at + 1, semicolon - at - 1);
        std::string text;
        if (name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            char* end = nullptr;
            const unsigned long code = std::strtoul(name.c_str() + (hex ? 2 : 1), &end, hex ? 16 : 10);
            if (end && *end == '\0')
                append_utf8(text, code);
        }
        for (const auto& [entity, value] : named)
            if (name == entity)
                text = value;
        if (text.empty()) {
            out += html[at];
            continue;
        }
        out += text;
        at = semicolon;
    }
    return out;
}

std::string without_tags(const std::string& html)
{
    std::string out;
    bool in_tag = false;
    for (const char c : html) {
        if (c == '<')
            in_tag = true;
        else if (c == '>' && in_tag)
            in_tag = false;
        else if (!in_tag)
            out += c;
    }
    return out;
}

bool is_blank_at(const std::string& text, size_t at, size_t* length)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    *length = 1;
    if (c <= 0x20 || c == 0x7F)
        return true;
    *length = 2;
    return c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xA0;
}

// Each run of white space and control characters one space, none at the
// ends, as the oracle writes its texts.
std::string squeezed(const std::string& text)
{
    std::string out;
    bool blank = false;
    for (size_t at = 0, length = 1; at < text.size(); at += length) {
        if (is_blank_at(text, at, &length)) {
            blank = true;
            continue;
        }
        length = 1;
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += text[at];
    }
    return out;
}

// Text without any white space: the page folds long lines and puts its own
// line breaks around markup.
std::string comparison_key(const std::string& text)
{
    std::string out;
    for (size_t at = 0, length = 1; at < text.size(); at += length)
        if (!is_blank_at(text, at, &length)) {
            length = 1;
            out += text[at];
        }
    return out;
}

// What a browser shows of the page, the framed HTML documents included.
std::string page_text(const std::string& page)
{
    std::string outside = page;
    std::string framed;
    const std::string open = "srcdoc=\"";
    for (size_t at = outside.find(open); at != std::string::npos; at = outside.find(open, at)) {
        const size_t start = at + open.size();
        const size_t close = outside.find('"', start);
        if (close == std::string::npos)
            break;
        framed += " " + html_unescaped(outside.substr(start, close - start));
        outside.erase(start, close - start);
        at = start;
    }
    return html_unescaped(without_tags(outside)) + " " + html_unescaped(without_tags(framed));
}

// "" when the page shows the text; else how far it does and what follows.
std::string missing_text(const std::string& page_key, const std::string& text)
{
    if (page_key.find(comparison_key(text)) != std::string::npos)
        return "";
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        const size_t space = text.find(' ', at);
        words.push_back(text.substr(at, space == std::string::npos ? std::string::npos : space - at));
        at = space == std::string::npos ? text.size() : space + 1;
    }
    size_t shown = 0;
    std::string prefix;
    while (shown < words.size() && page_key.find(prefix + words[shown]) != std::string::npos)
        prefix += words[shown++];
    std::string rest;
    for (size_t i = shown; i < words.size() && i < shown + 8; ++i)
        rest += (rest.empty() ? "" : " ") + words[i];
    return "the page shows " + std::to_string(shown) + " of its " + std::to_string(words.size()) +
           " words, then not \"" + rest + "\"";
}

std::string sha256_hex(const std::string& bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::string described(const std::string& bytes)
{
    return std::to_string(bytes.size()) + " bytes, sha256 " + sha256_hex(bytes).substr(0, 16);
}

std::string percent_decoded(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%' && at + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[at + 1])) &&
            isxdigit(static_cast<unsigned char>(text[at + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(at + 1, 2), nullptr, 16));
            at += 2;
        } else {
            out += text[at];
        }
    }
    return out;
}

struct Download {
    int sequence = 0;
    std::string link_name;  // the link's name value, as the page wrote it
    std::string file_name;  // filename*=UTF-8'' of the response, else its filename=
    std::string head;
    std::string bytes;
    bool used = false;
};

std::string file_name_of(const std::string& head)
{
    std::smatch match;
    static const std::regex extended("filename\\*=UTF-8''([^;\\s]*)");
    static const std::regex plain("filename=\"([^\"]*)\"");
    if (std::regex_search(head, match, extended))
        return percent_decoded(match[1]);
    if (std::regex_search(head, match, plain))
        return match[1];
    return "";
}

class WrenlyMailOracleTest : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite()
    {
        server_ = new DovecotServer;
        ASSERT_TRUE(server_->start()) << server_->log_text();
        std::vector<std::string> messages;
        for (const char* name : kFixtures)
            messages.push_back(oracle_fixture(name));
        ASSERT_TRUE(server_->add_user(kUser, kPassword, messages));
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
    void TearDown() override { remove_wrenly_mail_site(&site_); }

    std::string get(const std::string& query)
    {
        const ChildResult result = run_wrenly_get(site_, query + "&sess=" + token_);
        EXPECT_TRUE(result.exited && result.exit_code == 0) << "[program] " << query << " ended with "
                                                            << result.exit_code << "\n" << result.err;
        return result.out;
    }

    // Every part the page links to, fetched once each.
    std::vector<Download> downloads(const std::string& page, int message)
    {
        static const std::regex link("action=att&msg=(\\d+)&name=([^&\"]*)&seq=(\\d+)&sess=");
        std::vector<Download> found;
        std::set<int> seen;
        for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
            const int sequence = std::stoi((*it)[3]);
            if (std::stoi((*it)[1]) != message || !seen.insert(sequence).second)
                continue;
            Download download;
            download.sequence = sequence;
            download.link_name = (*it)[2];
            const std::string out = get("action=att&msg=" + std::to_string(message) + "&name=" +
                                        download.link_name + "&seq=" + std::to_string(sequence));
            const size_t blank = out.find("\n\n");
            download.head = out.substr(0, blank == std::string::npos ? out.size() : blank + 1);
            download.bytes = blank == std::string::npos ? "" : out.substr(blank + 2);
            download.file_name = file_name_of(download.head);
            found.push_back(download);
        }
        return found;
    }

    static DovecotServer* server_;
    WrenlyMailSite site_;
    std::string token_;
};
DovecotServer* WrenlyMailOracleTest::server_ = nullptr;

// Header text as the page shows it, without the tag that names the charset
// of its first encoded word ("[ISO]", "[UTF]", "[UNI]"), which is the page's own.
std::string header_text(const std::string& html)
{
    std::string text = squeezed(html_unescaped(html));
    for (const char* tag : {"[ISO]", "[UTF]", "[UNI]"})
        if (text.rfind(tag, 0) == 0)
            return text.substr(std::string(tag).size());
    return text;
}

std::string page_subject(const std::string& page, int message)
{
    const std::string open = "<b>Message " + std::to_string(message) + ":</b> ";
    const size_t start = page.find(open);
    if (start == std::string::npos)
        return "(no subject cell)";
    const size_t end = page.find("</font></td></tr>", start);
    return header_text(page.substr(start + open.size(), end - start - open.size()));
}

std::string downloads_listed(const std::vector<Download>& downloads)
{
    std::string list;
    for (const Download& d : downloads)
        list += "\n    seq " + std::to_string(d.sequence) + " \"" + d.file_name + "\": " + described(d.bytes);
    return list.empty() ? " (no attachment links)" : list;
}

// A display name set by hand where the oracle is known to differ from what
// the sender meant.
struct HandSetName {
    const char* fixture;
    const char* from_name;
};
// RFC 822 mailers wrote the name as a comment after the address; Python's
// email.utils.parseaddr reads it as the name, its header registry does not.
constexpr HandSetName kHandSetNames[] = {{"from_comment.eml", "Bob Smith"}};

std::string expected_from_name(const std::string& fixture, const PythonView& oracle)
{
    for (const HandSetName& hand : kHandSetNames)
        if (fixture == hand.fixture)
            return hand.from_name;
    return oracle.from_name.empty() ? oracle.from_address : squeezed(oracle.from_name);
}

TEST_P(WrenlyMailOracleTest, ShowsWhatPythonReads)
{
    const int row = GetParam();
    const int message = row + 1;
    const std::string name = kFixtures[row];
    SCOPED_TRACE(name + " (message " + std::to_string(message) + ")");
    const PythonView oracle = view_with_python_email(oracle_fixture(name));
    ASSERT_TRUE(oracle.parsed) << "[oracle] " << oracle.error;

    const std::string page = get("action=read&msg=" + std::to_string(message));
    const std::string key = comparison_key(page_text(page));

    EXPECT_EQ(page_subject(page, message), oracle.subject) << "[subject]";

    if (oracle.has_from) {
        static const std::regex from_cell("<b>From: </b><a class=\"[^\"]*\" href=\"mailto:([^\"]*)\">([^<]*)</a>");
        std::smatch match;
        if (std::regex_search(page, match, from_cell)) {
            EXPECT_EQ(html_unescaped(match[1]), oracle.from_address) << "[from address]";
            EXPECT_EQ(header_text(match[2]), expected_from_name(name, oracle)) << "[from name]";
        } else {
            const size_t cell = page.find("<b>From: </b>");
            const std::string shown =
                cell == std::string::npos ? "missing" : page.substr(cell, page.find("</td>", cell) - cell);
            ADD_FAILURE() << "[from] no mailto link for " << oracle.from_address << "; the cell is " << shown;
        }
    }

    if (!oracle.body.empty()) {
        const std::string missing = missing_text(key, oracle.body);
        EXPECT_EQ(missing, "") << "[body " << oracle.body_type << "] \"" << oracle.body << "\"";
    }
    for (const std::string& text : oracle.shown) {
        const std::string missing = missing_text(key, text);
        EXPECT_EQ(missing, "") << "[inline text] \"" << text << "\"";
    }
    for (const std::string& text : oracle.absent)
        EXPECT_TRUE(text.empty() || key.find(comparison_key(text)) == std::string::npos)
            << "[alternative] shown beside the body: \"" << text << "\"";

    std::vector<Download> links = downloads(page, message);
    for (size_t i = 0; i < oracle.attachments.size(); ++i) {
        const PythonAttachment& expected = oracle.attachments[i];
        const std::string label = "[attachment " + std::to_string(i + 1) + " " + expected.type + " \"" +
                                  expected.name + "\" " + described(expected.bytes) + "] ";
        auto same_bytes = std::find_if(links.begin(), links.end(),
                                       [&](const Download& d) { return !d.used && d.bytes == expected.bytes; });
        if (same_bytes == links.end()) {
            ADD_FAILURE() << label << "no link on the page downloads these bytes; the links:"
                          << downloads_listed(links);
            continue;
        }
        same_bytes->used = true;
        if (!expected.name.empty())
            EXPECT_EQ(same_bytes->file_name, expected.name) << label << "file name of seq " << same_bytes->sequence;
        else
            EXPECT_NE(same_bytes->file_name, "") << label << "seq " << same_bytes->sequence << " has no name\n"
                                                 << same_bytes->head;
    }
}

std::string row_name(const ::testing::TestParamInfo<int>& info)
{
    std::string name = kFixtures[info.param];
    name = name.substr(0, name.size() - 4);
    std::replace_if(name.begin(), name.end(), [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WrenlyMailOracleTest,
                         ::testing::Range(0, static_cast<int>(std::size(kFixtures))), row_name);

// A fixture that the generator wrote but no row names would never be judged.
TEST(WrenlyMailOracleRows, NameEveryFixture)
{
    std::set<std::string> listed(std::begin(kFixtures), std::end(kFixtures));
    EXPECT_EQ(listed.size(), std::size(kFixtures)) << "a fixture is listed twice";
    int files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/mail/oracle")) {
        if (entry.path().extension() != ".eml")
            continue;
        ++files;
        EXPECT_TRUE(listed.count(entry.path().filename().string())) << entry.path();
    }
    EXPECT_EQ(files, static_cast<int>(listed.size()));
}

}  // namespace
