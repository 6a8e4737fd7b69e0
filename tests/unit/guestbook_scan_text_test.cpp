// The keyword scan on what a reader sees: the normalisation of each field
// and the scan with the default keyword list over spam tricks and genuine
// entries in several languages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guestbook/scan_text.h"
#include "guestbook/spam_lists.h"
#include "tests/support/scratch_dir.h"

namespace {

// Checks that banned words are recognised in the form a reader would see. The first test compares
// the normalised text of single fields with the expected string. The other two go through
// find_banned_keyword with the default keyword list, which their fixture writes to a scratch
// directory: disguised posts must report "viagra", and ordinary greetings must report nothing.
// Together they hold the balance, since folding too little lets tricks through and folding too
// much turns genuine text into a match.
TEST(GuestbookScanText, FieldsAreNormalisedAsAReaderSeesThem)
{
    // Some literals are split, as in "\xC2\xAD" "agra", because a hex escape takes every hex digit
    // that follows and would swallow the "a". Tags and comments vanish without leaving a gap,
    // which joins "v" and "iagra", while white space of any kind shrinks to one space. Percent
    // escapes are decoded in a single pass: "%25" gives "%", and the "61" behind it stays as it
    // is.
    const struct {
        const char* field;
        const char* text;
    } cases[] = {
        {"vi&#97;gra", "viagra"},                                    // decimal reference
        {"VI&#x41;GRA", "viagra"},                                   // hexadecimal reference
        {"vi&#97gra", "viagra"},                                     // browsers take it without ';'
        {"vi&shy;agra", "viagra"},                                   // soft hyphen
        {"vi\xC2\xAD" "agra", "viagra"},                             // soft hyphen, raw
        {"vi\xE2\x80\x8B" "ag\xE2\x80\x8D" "ra", "viagra"},          // zero-width space and joiner
        {"v\xD1\x96\xD0\xB0gr\xD0\xB0", "viagra"},                   // Cyrillic і and а
        {"\xCE\x9D\xCE\x99\xCE\x91GRA", "viagra"},                   // Greek capitals ΝΙΑ: ν ι α
        {"\xEF\xBD\x96\xEF\xBD\x89\xEF\xBC\xA1gra", "viagra"},       // full-width ｖｉＡ
        {"v<b></b>iagra", "viagra"},                                 // empty tags
        {"vi<!-- x -->agra", "viagra"},                              // comment
        {"<span title=\"viagra\">x</span>", "x"},                    // attributes are not text
        {"vi%61gra", "viagra"},                                      // percent escape
        {"vi%2561gra", "vi%61gra"},                                  // decoded once only
        {"100% sure", "100% sure"},                                  // no escape
        {"a%00b", "a b"},                                            // a control byte is a space
        {"caf&eacute; &amp; cr\xC3\xA8me", "caf\xC3\xA9 & cr\xC3\xA8me"},
        {"caf\xE9", "caf\xC3\xA9"},                                  // windows-1252
        {"one \t\r\n two&nbsp;\xE3\x80\x80three", "one two three"},  // runs of white space
        {"<svg><desc>vi</desc></svg>agra", "viagra"},
        {"<math><mtext><table><![CDATA[x]]></table></mtext></math>y", "y"},       // read as HTML, no abort
    };
    for (const auto& c : cases) {
        // The expected texts are lower case and UTF-8 whatever the field used, so a lone byte E9,
        // which is not valid UTF-8, is read as windows-1252 and comes out as the two bytes C3 A9.
        EXPECT_EQ(brindle::text_for_keyword_scan(c.field), c.text) << c.field;
    }
}

// Gives each test a keyword file of its own, so no scan depends on a list left by another test.
class GuestbookKeywordScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = make_scratch_dir();
        keywords_ = dir_ + "/keywords.txt";
        // The directory is new, so the call has to create the file and return 1. A failure here is
        // fatal and GoogleTest then skips the test body; otherwise the genuine entries would pass
        // merely because a missing list bans nothing.
        ASSERT_EQ(brindle::ensure_keyword_file(keywords_.c_str()), 1);
    }
    void TearDown() override { remove_scratch_dir(dir_); }
    std::string dir_;
    std::string keywords_;
};

// Six posts hide the word in the message, each by a different trick. The last two put it in the
// name and in the e-mail address, so a scan limited to the message would fail here.
TEST_F(GuestbookKeywordScan, TricksAreFoundInEveryField)
{
    // name, e-mail, message
    const std::vector<std::vector<std::string>> posts = {
        {"Ann", "", "cheap vi&#97;gra"},
        {"Ann", "", "cheap vi&shy;agra"},
        {"Ann", "", "cheap v\xD1\x96\xD0\xB0gr\xD0\xB0"},
        {"Ann", "", "cheap v<b></b>iagra"},
        {"Ann", "", "cheap vi%61gra"},
        {"Ann", "", "cheap \xEF\xBC\xB6\xEF\xBC\xA9\xEF\xBC\xA1\xEF\xBC\xA7\xEF\xBC\xB2\xEF\xBC\xA1"},
        {"Viagra Shop", "", "hello"},
        {"Ann", "viagra@example.org", "hello"},
    };
    for (const auto& post : posts) {
        // The result is the keyword from the list and not the disguised spelling, so one expected
        // value serves all rows.
        EXPECT_EQ(brindle::find_banned_keyword(keywords_.c_str(), post), "viagra") << post[0] << " | " << post[2];
    }
}

// These entries come close to the tricks. "Via Gran" holds the letters of the keyword with a space
// between, so white space may be shortened but not removed. Cyrillic and Greek letters that fold
// to Latin ones must not form a banned word by chance, and tags, entities, a percent sign and an
// escaped address are ordinary content.
TEST_F(GuestbookKeywordScan, GenuineEntriesPass)
{
    // Greetings written for this test in the languages a book meets.
    const std::vector<std::vector<std::string>> posts = {
        {"J\xC3\xBCrgen M\xC3\xBCller", "jm@example.de",
         "Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen! Sch\xC3\xB6ne Seite, wir kommen wieder."},
        {"\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0", "",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\xB8\xD0\xB7 \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD1"
         "\x8B! \xD0\x9E\xD1\x87\xD0\xB5\xD0\xBD\xD1\x8C \xD1\x85\xD0\xBE\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB9 "
         "\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82."},
        {"\xCE\x9C\xCE\xB1\xCF\x81\xCE\xAF\xCE\xB1", "",
         "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xB1 \xCF\x83\xCE\xB1\xCF\x82 \xCE\xB1\xCF\x80\xCF\x8C \xCF\x84\xCE\xB7\xCE\xBD "
         "\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1! \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xAE \xCF\x83\xCF\x85\xCE\xBD\xCE\xAD"
         "\xCF\x87\xCE\xB5\xCE\xB9\xCE\xB1."},
        {"\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E", "",
         "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\x8B\xE3\x82\x89\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"
         "\xE3\x80\x82\xE7\xB4\xA0\xE6\x95\xB5\xE3\x81\xAA\xE3\x82\xB5\xE3\x82\xA4\xE3\x83\x88\xE3\x81\xA7\xE3\x81\x99"
         "\xE3\x81\xAD\xE3\x80\x82"},
        {"\xD8\xB3\xD8\xA7\xD8\xB1\xD8\xA9", "",
         "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD9\x85\xD9\x86 \xD8\xA7\xD9\x84\xD9\x82\xD8\xA7\xD9\x87\xD8\xB1\xD8"
         "\xA9\xD8\x8C \xD9\x85\xD9\x88\xD9\x82\xD8\xB9 \xD8\xB1\xD8\xA7\xD8\xA6\xD8\xB9!"},
        {"\xC3\x87" "a\xC4\x9F" "lar", "", "\xC4\xB0stanbul'dan selamlar, \xC3\xA7ok g\xC3\xBCzel bir sayfa."},
        {"\xE0\xA4\xB0\xE0\xA4\xBE\xE0\xA4\x9C", "",
         "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA4\xA6\xE0\xA4\xBF\xE0\xA4\xB2"
         "\xE0\xA5\x8D\xE0\xA4\xB2\xE0\xA5\x80 \xE0\xA4\xB8\xE0\xA5\x87!"},
        {"Fran\xC3\xA7oise", "", "Un grand merci pour la <b>visite</b> &amp; \xC3\xA0 bient\xC3\xB4t&nbsp;!"},
        {"Ole", "", "Via Gran Sasso 12, 100% sure: see http://example.org/?q=%C3%A9t%C3%A9"},
        {"Kateryna", "",
         "\xD0\x92\xD1\x96\xD1\x82\xD0\xB0\xD1\x8E \xD0\xB7 \xD0\x9A\xD0\xB8\xD1\x94\xD0\xB2\xD0\xB0, "
         "\xD0\xB2\xD1\x96\xD0\xB4\xD0\xBF\xD0\xBE\xD1\x87\xD0\xB8\xD0\xBD\xD0\xBE\xD0\xBA \xD0\xB1\xD1\x83\xD0\xB2 "
         "\xD1\x87\xD1\x83\xD0\xB4\xD0\xBE\xD0\xB2\xD0\xB8\xD0\xB9."},
    };
    for (const auto& post : posts) {
        // The empty string means that no keyword matched. On a failure the value shown is the
        // keyword that hit, which points to the entry in the list.
        EXPECT_EQ(brindle::find_banned_keyword(keywords_.c_str(), post), "") << post[0] << " | " << post[2];
    }
}

}  // namespace
