// Wrenly's Reply and Reply all links run as the web server runs them,
// against a real Dovecot holding the originals and a real SMTP server
// (aiosmtpd) receiving the reply: the threading headers, subject and
// recipients that arrive are read back by Python's email package.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/brindle_site.h"
#include "tests/support/dovecot_server.h"
#include "tests/support/python_email.h"
#include "tests/support/smtp_sink_suite.h"
#include "tests/support/wrenly_mail_site.h"

namespace {

using ::testing::ElementsAre;

constexpr char kPassword[] = "pw";

// Bob's mailbox: a reply with a References chain and an encoded subject,
// sent to him and others; one with only an In-Reply-To; one without a
// Message-ID whose subject is long and in ISO-8859-1.
const std::vector<std::string> kOriginals = {
    "From: Alice <alice@example.org>\nTo: Bob <bob@example.net>\n"
    "Cc: carol@example.org, \"Dave, D.\" <dave@example.org>, Team: erin@example.org, BOB@example.net;,\n"
    " alice@example.org\nSubject: =?utf-8?b?0J/RgNC40LLQtdGC?=\nMessage-ID: <m1@example.org>\n"
    "References: <r1@example.org>\n <r2@example.org>\nDate: Tue, 04 Jul 2006 08:15:00 -0000\n\nHello Bob\n",
    "From: carol@example.org\nTo: bob@example.net\nSubject: Re: Plain\nMessage-ID: <m2@example.org>\n"
    "In-Reply-To: <p2@example.org>\nDate: Tue, 04 Jul 2006 09:15:00 -0000\n\nPlain text\n",
    "From: dave@example.org\nTo: bob@example.net\nSubject: =?iso-8859-1?q?Caf=E9?= " + std::string(200, 'x') +
        "\nDate: Tue, 04 Jul 2006 10:15:00 -0000\n\nNo id\n",
};

std::string html_unescaped(std::string text)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (size_t at; (at = text.find(entity)) != std::string::npos;)
            text.replace(at, std::string(entity).size(), character);
    }
    return text;
}

// The value of the form's field (unescaped), or "(none)".
std::string field_value(const std::string& page, const std::string& name)
{
    std::smatch match;
    if (!std::regex_search(page, match, std::regex("NAME=\"" + name + "\"[^>]*? value=\"([^\"]*)\"")))
        return "(none)";
    return html_unescaped(match[1]);
}

class WrenlyReplyTest : public SmtpSinkSuite {
protected:
    static void SetUpTestSuite()
    {
        SmtpSinkSuite::SetUpTestSuite();
        pop3_ = new DovecotServer;
        ASSERT_TRUE(pop3_->start()) << pop3_->log_text();
        ASSERT_TRUE(pop3_->add_user("bob", kPassword, kOriginals));
    }
    static void TearDownTestSuite()
    {
        delete pop3_;
        pop3_ = nullptr;
        SmtpSinkSuite::TearDownTestSuite();
    }

    void SetUp() override
    {
        SmtpSinkSuite::SetUp();
        ASSERT_TRUE(make_wrenly_mail_site(&site_, pop3_->port(),
                                          "SMTPServer=127.0.0.1\nSMTPPort=" + std::to_string(sink_->port()) +
                                              "\nMailDomain=example.net\n"));
        token_ = wrenly_session_token(site_, "bob", kPassword);
    }
    void TearDown() override { remove_wrenly_mail_site(&site_); }

    std::string get(const std::string& query) { return run_wrenly_get(site_, query).out; }

    // The compose form that the message page's link labelled label leads to.
    std::string reply_form(int n, const std::string& label)
    {
        const std::string page = get("action=read&msg=" + std::to_string(n) + "&sess=" + token_);
        std::smatch match;
        const std::regex link("<a href=\"[^\"?]*\\?(action=reply[^\"]*)\" title=\"[^\"]*\">" + label + "</a>");
        EXPECT_TRUE(std::regex_search(page, match, link)) << page;
        return match.empty() ? "" : get(match[1]);
    }

    static DovecotServer* pop3_;
    WrenlyMailSite site_;
    std::string token_;
};
DovecotServer* WrenlyReplyTest::pop3_ = nullptr;

// The reply form takes the original's decoded subject (never the page's
// charset tag) and its place in the thread (RFC 5322 3.6.4).
TEST_F(WrenlyReplyTest, ReplyFormCarriesTheDecodedSubjectAndTheThread)
{
    const struct {
        int message;
        std::string subject, in_reply_to, references;
    } cases[] = {
        {1, "Re: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "<m1@example.org>",
         "<r1@example.org> <r2@example.org> <m1@example.org>"},
        {2, "Re: Plain", "<m2@example.org>", "<p2@example.org> <m2@example.org>"},
        {3, "Re: Caf\xC3\xA9 " + std::string(200, 'x'), "(none)", "(none)"},
    };
    for (const auto& c : cases) {
        const std::string form = reply_form(c.message, "Reply");
        EXPECT_EQ(field_value(form, "emsu"), c.subject) << c.message;
        EXPECT_EQ(field_value(form, "emir"), c.in_reply_to) << c.message;
        EXPECT_EQ(field_value(form, "emrf"), c.references) << c.message;
        EXPECT_EQ(field_value(form, "emcc"), "") << c.message;
        EXPECT_EQ(form.find("[UTF]"), std::string::npos) << form;
        EXPECT_EQ(form.find("[ISO]"), std::string::npos) << form;
    }
}

// Reply all: the original's other To and Cc addresses in Cc, without its
// sender and the user's own address (any letter case), groups opened; the
// reply as posted arrives threaded.
TEST_F(WrenlyReplyTest, ReplyAllReachesTheOthersAndArrivesThreaded)
{
    const std::string form = reply_form(1, "Reply all");
    EXPECT_EQ(field_value(form, "emto"), "alice@example.org");
    EXPECT_EQ(field_value(form, "emfr"), "bob@example.net");
    EXPECT_EQ(field_value(form, "emcc"), "carol@example.org, dave@example.org, erin@example.org");
    std::vector<std::pair<std::string, std::string>> fields;
    for (const char* name : {"emfr", "emto", "emcc", "emsu", "emir", "emrf"})
        fields.push_back({name, field_value(form, name)});
    fields.push_back({"text", "Thanks"});
    const MultipartForm body = make_multipart_form(fields);
    const ChildResult result = run_wrenly_post(site_, "admin&action=sendmail&sess=" + token_,
                                               "multipart/form-data; boundary=" + body.boundary, body.body);
    EXPECT_THAT(result.out, testing::HasSubstr("The message was sent successfully"));
    const ReceivedMail mail = arrived();
    EXPECT_THAT(mail.recipients,
                ElementsAre("alice@example.org", "carol@example.org", "dave@example.org", "erin@example.org"));
    const PythonMail parsed = parse_with_python_email(mail.data);
    ASSERT_TRUE(parsed.parsed) << parsed.error;
    EXPECT_EQ(parsed.defects, "") << mail.data;
    EXPECT_EQ(parsed.subject, "Re: \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
    EXPECT_EQ(parsed.in_reply_to, "<m1@example.org>");
    EXPECT_EQ(parsed.references, "<r1@example.org> <r2@example.org> <m1@example.org>");
    EXPECT_THAT(parsed.cc, ElementsAre("<carol@example.org>", "<dave@example.org>", "<erin@example.org>"));
}

}  // namespace
