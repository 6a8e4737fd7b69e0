#include "tests/support/mail_fixtures.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

#include "toolkit/text.h"
#include "webmail/mail/base64.h"

namespace {

const std::set<std::string> kOwnTags = {"tr", "td", "b", "a", "pre", "center", "br", "h4", "img", "iframe"};
const std::set<std::string> kOwnAttributes = {"colspan", "class", "href", "target", "rel",   "align",
                                              "src",     "name",  "alt",  "sandbox", "title", "style", "srcdoc"};

std::string lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string check_attributes(const std::string& tag_name, const std::string& attributes)
{
    static const std::regex attribute(R"re(([A-Za-z-]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))?)re");
    for (std::sregex_iterator it(attributes.begin(), attributes.end(), attribute), end; it != end; ++it) {
        const std::string name = lower((*it)[1].str());
        const std::string value = lower((*it)[2].str());
        if (!kOwnAttributes.count(name))
            return "attribute " + name + " in <" + tag_name + ">";
        // The framed document runs no script (the sandbox has no allow-scripts).
        if (name != "srcdoc" && value.find("javascript:") != std::string::npos)
            return "script address in " + name;
        if (tag_name == "iframe" && name == "sandbox" && value.find("allow-scripts") != std::string::npos)
            return "frame allows scripts";
        if (value.find('<') != std::string::npos)
            return "markup inside " + name;
    }
    return "";
}

}  // namespace

std::string read_mail_fixture(const std::string& name)
{
    std::ifstream file(std::string(TEST_SOURCE_DIR) + "/tests/fixtures/mail/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    EXPECT_FALSE(bytes.str().empty()) << "fixture " << name;
    return bytes.str();
}

FixtureMessage split_message(const std::string& message)
{
    const size_t blank = message.find("\r\n\r\n");
    if (blank == std::string::npos)
        return FixtureMessage{message, ""};
    return FixtureMessage{message.substr(0, blank + 2), message.substr(blank + 2)};
}

std::string find_markup_leak(const std::string& html)
{
    // Comments are the program's own; what they hold is escaped.
    const std::regex comment(R"(<!--?[^>]*-->)");
    const std::string text = std::regex_replace(html, comment, "");
    static const std::regex tag(R"(<\s*(/?)\s*([A-Za-z][A-Za-z0-9]*)([^>]*)>)");
    for (std::sregex_iterator it(text.begin(), text.end(), tag), end; it != end; ++it) {
        const std::string name = lower((*it)[2].str());
        if (!kOwnTags.count(name))
            return "tag <" + (*it)[1].str() + name + ">";
        const std::string problem = check_attributes(name, (*it)[3].str());
        if (!problem.empty())
            return problem;
    }
    for (const char* raw : {"<script", "<style", "<textarea", "<svg", "<object", "<embed", "<form"})
        if (lower(text).find(raw) != std::string::npos)
            return std::string("raw ") + raw;
    return "";
}

std::string plain_message(const std::string& subject, const std::string& recipient)
{
    return "From: Carol <carol@example.org>\nTo: " + recipient + "\nSubject: " + subject +
           "\nDate: Tue, 04 Jul 2006 08:15:00 -0000\n\nbody\n";
}

std::vector<std::string> numbered_messages(int count, const std::string& recipient)
{
    std::vector<std::string> messages;
    for (int i = 1; i <= count; ++i) {
        messages.push_back(plain_message("Note " + std::to_string(i), recipient));
    }
    return messages;
}

std::string all_bytes()
{
    std::string bytes;
    for (int round = 0; round < 2; ++round)
        for (int value = 0; value < 256; ++value)
            bytes += static_cast<char>(value);
    return bytes;
}

std::string base64_lines(const std::string& bytes)
{
    HeapString encoded = nullptr;
    wrenly::EncodeString64(reinterpret_cast<const unsigned char*>(bytes.data()), &encoded,
                           static_cast<int>(bytes.size()), 76);
    std::string text = encoded ? encoded : "";
    heap_string_free(&encoded);
    text = std::regex_replace(text, std::regex("\r\n"), "\n");
    // Every line ends with its line feed, a full last one too.
    return text.empty() || text.back() == '\n' ? text : text + "\n";
}
