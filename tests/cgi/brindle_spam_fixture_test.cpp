// Fifty spam posts and fifty genuine ones against a book with the default
// settings and keyword list (HTML allowed): no genuine entry may be refused,
// at least 90 % of the spam must be (45 of 50: the rate limit lets five of
// the flood through), and each refusal leaves its reason in the book's log.
// The spam is what guestbooks meet: keywords dressed up to pass a literal
// scan, link floods, robots that fill every field of the form, robots that
// post the instant the form arrives or never loaded it, and one address
// posting again and again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/brindle_book_test.h"
#include "tests/support/scratch_dir.h"

namespace {

using ::testing::HasSubstr;

// How the poster treats the entry form.
enum class Poster {
    person,      // loaded the form half a minute ago, left the trap field empty
    slow_person, // kept the page open for three hours
    robot,       // fills every field, the trap field too
    instant,     // posts the second the form arrives
    no_stamp,    // never loaded the form
    forged,      // a stamp with a made-up MAC
    stale,       // replays a stamp two days old
    other_book,  // replays another book's stamp
    flood,       // one address posting again and again, like a person
};

struct FixturePost {
    const char* name;
    const char* email;
    const char* message;
    Poster poster;
    const char* reason;  // expected log reason; null: stored
    bool dressed_up = false;  // caught only by a scan of the text a reader sees
};

constexpr FixturePost kSpam[] = {
    // Banned keywords, plain and dressed up.
    {"Pharma", "", "Buy viagra online today", Poster::person, "keyword"},
    {"Pharma", "", "Cheap cialis, fast delivery", Poster::person, "keyword"},
    {"Pharma", "", "phentermine without prescription", Poster::person, "keyword"},
    {"Pharma", "", "CIALIS for everyone", Poster::person, "keyword"},
    {"Pharma", "", "Best vi&#97;gra prices", Poster::person, "keyword", true},
    {"Pharma", "", "Best vi&shy;agra prices", Poster::person, "keyword", true},
    {"Pharma", "", "Best vi\xd0\xb0gra prices", Poster::person, "keyword", true},  // Cyrillic a
    {"Pharma", "", "Best v<b></b>iagra prices", Poster::person, "keyword", true},
    {"Pharma", "", "Best vi%61gra prices", Poster::person, "keyword", true},
    {"Pharma", "", "Best via\xe2\x80\x8bgra prices", Poster::person, "keyword", true},  // zero-width space
    {"Pharma", "", "Best \xef\xbd\x96\xef\xbd\x89\xef\xbd\x81\xef\xbd\x87\xef\xbd\x92\xef\xbd\x81 prices",
     Poster::person, "keyword", true},  // full-width letters
    {"Pharma", "", "Best c\xce\xb9\x61lis prices", Poster::person, "keyword", true},  // Greek iota
    {"Pharma", "", "Best via<!-- x -->gra prices", Poster::person, "keyword", true},
    {"viagra shop", "", "Nice site, visit my shop", Poster::person, "keyword", true},
    {"Shop", "viagra@pills.example", "Nice site, write to me", Poster::person, "keyword", true},
    // Link floods.
    {"SEO", "", "http://a.example http://b.example http://c.example http://d.example", Poster::person, "links"},
    {"SEO", "", "www.a.example www.b.example www.c.example www.d.example www.e.example", Poster::person, "links"},
    {"SEO", "", "<a href=\"http://a.example\">a</a><a href=\"http://b.example\">b</a><a href=\"http://c.example\">c</a>"
                "<a href=\"http://d.example\">d</a>", Poster::person, "links"},
    {"SEO", "", "[url=http://a.example]a[/url] http://a.example https://b.example ftp://c.example www.d.example",
     Poster::person, "links"},
    {"SEO", "", "Great post! https://1.example/p https://2.example/p https://3.example/p https://4.example/p "
                "https://5.example/p https://6.example/p", Poster::person, "links"},
    {"SEO", "", "<A HREF=http://x.example>x</A> <a\nhref=http://y.example>y</a> http://z.example www.w.example",
     Poster::person, "links"},
    {"SEO", "", "casino http://c1.example poker http://c2.example slots http://c3.example bingo http://c4.example",
     Poster::person, "links"},
    {"SEO", "", "loans: http://l.example/1\nhttp://l.example/2\nhttp://l.example/3\nhttp://l.example/4",
     Poster::person, "links"},
    // Robots that fill every field.
    {"John", "john@spam.example", "Nice blog", Poster::robot, "honeypot"},
    {"Mary", "mary@spam.example", "Thanks for sharing", Poster::robot, "honeypot"},
    {"Bot", "", "Interesting article", Poster::robot, "honeypot"},
    {"Bot", "", "I agree with you", Poster::robot, "honeypot"},
    {"Bot", "", "Very informative", Poster::robot, "honeypot"},
    {"Bot", "", "Keep it up", Poster::robot, "honeypot"},
    {"Bot", "", "Good work", Poster::robot, "honeypot"},
    {"Bot", "", "http://cheap-watches.example", Poster::robot, "honeypot"},
    {"Bot", "", "Hello admin", Poster::robot, "honeypot"},
    {"Bot", "", "Great site", Poster::robot, "honeypot"},
    // Robots that post at once, or never loaded the form.
    {"Fast", "", "First!", Poster::instant, "too-fast"},
    {"Fast", "", "Nice", Poster::instant, "too-fast"},
    {"Fast", "", "Cool", Poster::instant, "too-fast"},
    {"Fast", "", "Wow", Poster::instant, "too-fast"},
    {"Fast", "", "Thanks", Poster::instant, "too-fast"},
    {"Fast", "", "Great", Poster::instant, "too-fast"},
    {"Blind", "", "Hello", Poster::no_stamp, "token"},
    {"Blind", "", "Hello again", Poster::no_stamp, "token"},
    {"Forger", "", "Trust me", Poster::forged, "token"},
    {"Replay", "", "Remember me", Poster::stale, "token"},
    {"Replay", "", "From elsewhere", Poster::other_book, "token"},
    // One address posting again and again: the rate limit lets five through.
    {"Again", "", "Visit my page", Poster::flood, nullptr},
    {"Again", "", "Visit my page", Poster::flood, nullptr},
    {"Again", "", "Visit my page", Poster::flood, nullptr},
    {"Again", "", "Visit my page", Poster::flood, nullptr},
    {"Again", "", "Visit my page", Poster::flood, nullptr},
    {"Again", "", "Visit my page", Poster::flood, "rate"},
};
static_assert(std::size(kSpam) == 50);

constexpr FixturePost kGenuine[] = {
    {"Ann", "ann@example.org", "Lovely pictures of the garden, thank you!", Poster::person, nullptr},
    {"Bob", "", "We stayed in June; the breakfast was excellent.", Poster::person, nullptr},
    {"Zoë Ångström", "", "Hälsningar från Uppsala! Vi kommer tillbaka nästa år.", Poster::person, nullptr},
    {"Jürgen Müller", "", "Grüße aus Köln – schöne Seite, weiter so!", Poster::person, nullptr},
    {"François", "", "Très beau site, merci pour les photos de l'été.", Poster::person, nullptr},
    {"José Núñez", "", "¡Qué bonito! Volveremos en primavera, señor.", Poster::person, nullptr},
    {"Иван Петров", "", "Отличный сайт, спасибо за рассказ о поездке!", Poster::person, nullptr},
    {"Γιώργος", "", "Πολύ ωραία σελίδα, ευχαριστούμε!", Poster::person, nullptr},
    {"李小龍", "", "你好！照片很漂亮，谢谢分享。", Poster::person, nullptr},
    {"山田太郎", "", "素晴らしいホームページですね。また来ます。", Poster::person, nullptr},
    {"김민수", "", "사진이 정말 아름답네요. 감사합니다!", Poster::person, nullptr},
    {"محمد", "", "موقع رائع، شكرا جزيلا", Poster::person, nullptr},
    {"דוד", "", "אתר יפה מאוד, תודה רבה", Poster::person, nullptr},
    {"Ola Nordmann", "", "Hilsen fra Bergen. Det regner, som vanlig.", Poster::person, nullptr},
    {"Katarzyna", "", "Pozdrawiam z Krakowa, świetna strona!", Poster::person, nullptr},
    {"Tomáš", "", "Díky za krásné fotky z hor.", Poster::person, nullptr},
    {"Ayşe", "", "Çok güzel bir site, teşekkürler!", Poster::person, nullptr},
    {"Nguyễn Văn An", "", "Trang web rất đẹp, cảm ơn bạn!", Poster::person, nullptr},
    {"Priya", "", "नमस्ते! बहुत अच्छी वेबसाइट है।", Poster::person, nullptr},
    {"Sipho", "", "Sawubona from Durban - we loved the trail map.", Poster::person, nullptr},
    {"Carol", "", "The recipe is at http://recipes.example/soup if anyone wants it.", Poster::person, nullptr},
    {"Dan", "", "More photos: https://photos.example/album and www.blog.example", Poster::person, nullptr},
    {"Eve", "", "Three links: http://a.example/1 https://b.example/2 www.c.example/3", Poster::person, nullptr},
    {"Frank", "", "See <a href=\"https://maps.example/route\">the route</a> we took.", Poster::person, nullptr},
    {"Gina", "", "<b>Happy birthday</b>, <i>Grandpa</i>!", Poster::person, nullptr},
    {"Hank", "", "<p>Two paragraphs.</p><p>The second one.</p>", Poster::person, nullptr},
    {"Iris", "", "Temperatures: 5 < 7 and 9 > 8 & that is all", Poster::person, nullptr},
    {"Jack", "", "100% worth the trip; 50% off at the café too", Poster::person, nullptr},
    {"Kim", "kim@example.net", "A note with\r\nseveral\r\nlines.", Poster::person, nullptr},
    {"Lee", "", "My pharmacist recommended the herbal tea in your shop.", Poster::person, nullptr},
    {"Mona", "", "Is the social evening still on Friday?", Poster::person, nullptr},
    {"Ned", "", "Email me at ned (at) example.org about the meetup.", Poster::person, nullptr},
    {"Olga", "", "Spasibo! Great hospitality in Vilnius.", Poster::person, nullptr},
    {"Pat", "", "Kept the page open all afternoon before writing this.", Poster::slow_person, nullptr},
    {"Quinn", "", "Finally got round to signing - lovely site.", Poster::slow_person, nullptr},
    {"Rita", "", "Viaggio bellissimo in Sicilia, grazie mille!", Poster::person, nullptr},
    {"Sam", "", "Via Garibaldi was closed, we took the long way.", Poster::person, nullptr},
    {"Tara", "", "Who painted the mural on the station wall?", Poster::person, nullptr},
    {"Uma", "", "Greetings from Essex, near Colchester.", Poster::person, nullptr},
    {"Vik", "", "The vicar at St Alban's says hello.", Poster::person, nullptr},
    {"Walt", "", "Emoji work too 😀👍🎉", Poster::person, nullptr},
    {"Xena", "", "C++ and C# meetups are on the 2nd & 4th Tuesday.", Poster::person, nullptr},
    {"Yuki", "", "ありがとう! See https://example.jp/ too.", Poster::person, nullptr},
    {"Zack", "", "http://example.org/a?b=1&c=2 has the timetable.", Poster::person, nullptr},
    {"Anja", "", "Grüezi mitenand! Schöni Grüess us Züri.", Poster::person, nullptr},
    {"Björk", "", "Takk fyrir! Frábær síða.", Poster::person, nullptr},
    {"Chen", "", "<b>谢谢</b> for the <i>wonderful</i> tour.", Poster::person, nullptr},
    {"Dora", "", "My grandmother's recipe - <b>no</b> sugar, <b>lots</b> of lemon.", Poster::person, nullptr},
    {"Eli", "", "We met at the ferry; write back at www.eli.example", Poster::person, nullptr},
    {"Fay", "", "Signing off - thank you all!", Poster::person, nullptr},
};
static_assert(std::size(kGenuine) == 50);

class BrindleSpamFixture : public BrindleBookTest {
protected:
    void SetUp() override
    {
        BrindleBookTest::SetUp();
        site_.set("Brindle", "AllowHTML", "True");
    }

public:
    // The form fields as the poster at address sends them.
    std::vector<std::pair<std::string, std::string>> fields_of(const FixturePost& post, const std::string& address) const
    {
        std::vector<std::pair<std::string, std::string>> fields = {
            {"name", post.name}, {"email", post.email}, {"message", post.message}};
        const auto stamp = [this, &address](long long seconds_ago, const char* book = "Brindle") {
            return brindle_form_stamp(site_.dir, book, seconds_ago, address);
        };
        std::string forged = stamp(30);
        forged.back() = forged.back() == 'a' ? 'b' : 'a';
        const struct {
            Poster poster;
            std::string stamp;
            bool stamp_sent;
            const char* trap;
        } kinds[] = {
            {Poster::person, stamp(30), true, ""},       {Poster::slow_person, stamp(3 * 3600), true, ""},
            {Poster::robot, stamp(30), true, "http://spam.example/"},
            {Poster::instant, stamp(0), true, ""},       {Poster::no_stamp, "", false, nullptr},
            {Poster::forged, forged, true, ""},          {Poster::stale, stamp(2 * 86400), true, ""},
            {Poster::other_book, stamp(30, "Other"), true, ""}, {Poster::flood, stamp(30), true, ""},
        };
        for (const auto& kind : kinds) {
            if (kind.poster != post.poster) {
                continue;
            }
            if (kind.trap != nullptr) {
                fields.emplace_back("homepage", kind.trap);
            }
            // A stamp field that is absent altogether would be added by the site.
            fields.emplace_back("stamp", kind.stamp_sent ? kind.stamp : "");
        }
        return fields;
    }

};

// Posts the rows (each spam row from its own address, the flood from one)
// and checks that each is stored or refused as its row says, the refusal
// logged with its reason. Returns the number refused.
int post_rows(const BrindleSpamFixture& fixture, const BrindleSite& site, const FixturePost* rows, std::size_t count,
              const std::string& address_prefix, bool dressed_up)
{
    int refused = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const FixturePost& row = rows[i];
        if (row.dressed_up != dressed_up) {
            continue;
        }
        const std::string address = row.poster == Poster::flood ? "10.60.0.1" : address_prefix + std::to_string(i + 1);
        const ChildResult result = site.post("", fixture.fields_of(row, address), {{"REMOTE_ADDR", address}});
        const bool stored = result.out.find("entries)") != std::string::npos;
        refused += stored ? 0 : 1;
        EXPECT_EQ(stored, row.reason == nullptr) << row.name << ": " << row.message << "\n" << result.out;
        if (stored || row.reason == nullptr) {
            continue;
        }
        const std::string reason = row.reason;
        const std::string line = reason == "keyword" ? "\"" + address + "\",\"Keyword-Blocked\","
                                                     : "\"" + address + "\",\"Post-Refused\",\"" + reason + "\"";
        EXPECT_THAT(site.file("Brindle.csv"), HasSubstr(line)) << row.message;
    }
    return refused;
}

int dressed_up_rows()
{
    int rows = 0;
    for (const FixturePost& row : kSpam) {
        rows += row.dressed_up ? 1 : 0;
    }
    return rows;
}

// The spam the guards catch whatever the keyword scan reads: 34 of its 39
// rows (the flood's first five pass by design).
TEST_F(BrindleSpamFixture, GenuineEntriesPassAndTheGuardsRefuseSpamWithItsReason)
{
    const int genuine_refused = post_rows(*this, site_, kGenuine, std::size(kGenuine), "10.70.0.", false);
    const int spam_refused = post_rows(*this, site_, kSpam, std::size(kSpam), "10.50.0.", false);
    std::printf("genuine refused: %d of %zu; spam refused without the dressed-up keywords: %d of %zu\n",
                genuine_refused, std::size(kGenuine), spam_refused, std::size(kSpam) - dressed_up_rows());
    EXPECT_EQ(genuine_refused, 0);
    EXPECT_EQ(spam_refused, 34);
}

// Keywords dressed up to pass a literal scan (entities, escapes, tags,
// invisible and look-alike letters, in the name or the address): the other
// 11 spam rows, which bring the whole figure to 45 of 50 (90 %).
TEST_F(BrindleSpamFixture, DressedUpKeywordsAreRefused)
{
    const int refused = post_rows(*this, site_, kSpam, std::size(kSpam), "10.50.0.", true);
    std::printf("dressed-up keywords refused: %d of %d\n", refused, dressed_up_rows());
    EXPECT_EQ(refused, dressed_up_rows());
}

}  // namespace
