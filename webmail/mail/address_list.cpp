#include "webmail/mail/address_list.h"

namespace wrenly {

namespace {

constexpr size_t kNone = std::string_view::npos;
constexpr std::string_view kSpecials = "()<>@,:;\"[]";
constexpr std::string_view kBlanks = " \t\r\n";
// What a local part cannot hold unquoted (RFC 5322 dot-atom).
constexpr std::string_view kNeedsQuotes = "()<>@,:;\\\"[] \t";

enum class TokenKind { kWord, kQuoted, kComment, kSpecial };

struct Token {
    TokenKind kind = TokenKind::kSpecial;
    // A word, the content of a quoted string or comment, or the special.
    std::string text;
    // White space or a comment stands between it and the token before.
    bool blank_before = false;
};

bool is_blank(char c) { return kBlanks.find(c) != kNone; }

bool is_special(const Token& token, char c) { return token.kind == TokenKind::kSpecial && token.text[0] == c; }

// Reads a quoted string or a comment from just after its opening character
// to its closing one (or the end): escapes removed, nested comments' text
// kept without their parentheses. Returns the position after it.
size_t read_delimited(std::string_view value, size_t i, char close, std::string& text)
{
    int depth = 1;
    while (i < value.size()) {
        const char c = value[i++];
        if (c == '\\' && i < value.size()) {
            text += value[i++];
        } else if (close == ')' && c == '(') {
            ++depth;
        } else if (c == close) {
            if (--depth == 0)
                return i;
        } else {
            text += c;
        }
    }
    return i;
}

// Encoded words hold no specials (RFC 2047 section 5), so they are words.
size_t word_end(std::string_view value, size_t i)
{
    while (i < value.size() && !is_blank(value[i]) && kSpecials.find(value[i]) == kNone)
        ++i;
    return i;
}

// One token at i (not a blank); returns the position after it.
size_t read_token(std::string_view value, size_t i, Token& token)
{
    const char c = value[i];
    if (c == '(') {
        token.kind = TokenKind::kComment;
        return read_delimited(value, i + 1, ')', token.text);
    }
    if (c == '"') {
        token.kind = TokenKind::kQuoted;
        return read_delimited(value, i + 1, '"', token.text);
    }
    if (c == '[') {
        const size_t close = value.find(']', i);
        const size_t end = close == kNone ? value.size() : close + 1;
        token.kind = TokenKind::kWord;
        token.text = value.substr(i, end - i);
        return end;
    }
    if (kSpecials.find(c) != kNone) {
        token.text = std::string(1, c);
        return i + 1;
    }
    const size_t end = word_end(value, i);
    token.kind = TokenKind::kWord;
    token.text = value.substr(i, end - i);
    return end;
}

std::vector<Token> tokens_of(std::string_view value)
{
    std::vector<Token> tokens;
    bool blank = false;
    for (size_t i = 0; i < value.size();) {
        if (is_blank(value[i])) {
            blank = true;
            ++i;
            continue;
        }
        Token token;
        token.blank_before = blank;
        i = read_token(value, i, token);
        blank = token.kind == TokenKind::kComment;
        tokens.push_back(std::move(token));
    }
    return tokens;
}

// The words and quoted strings read since the last delimiter, and the
// comments among them.
struct Phrase {
    std::vector<const Token*> words;
    std::vector<std::string> comments;
};

// Words [from, to) with one space wherever blanks or comments stood.
std::string joined_words(const std::vector<const Token*>& words, size_t from, size_t to)
{
    std::string text;
    for (size_t k = from; k < to; ++k) {
        if (k > from && words[k]->blank_before)
            text += ' ';
        text += words[k]->text;
    }
    return text;
}

std::string joined_comments(const std::vector<std::string>& comments)
{
    std::string text;
    for (const std::string& comment : comments) {
        if (comment.find_first_not_of(kBlanks) == kNone)
            continue;
        if (!text.empty())
            text += ' ';
        text += comment;
    }
    return text;
}

std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string address_of(const std::string& local, bool has_domain, const std::string& domain)
{
    if (!has_domain)
        return local;
    return (local.find_first_of(kNeedsQuotes) == kNone ? local : quoted(local)) + '@' + domain;
}

// The position after the delimiter (',' or ';') that ends the address at i;
// the comments on the way are added to the phrase.
size_t after_delimiter(const std::vector<Token>& tokens, size_t i, Phrase& phrase)
{
    for (; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::kComment)
            phrase.comments.push_back(tokens[i].text);
        if (is_special(tokens[i], ',') || is_special(tokens[i], ';'))
            return i + 1;
    }
    return i;
}

// After '<': an optional source route ("@a.example,@b.example:"), the
// address and '>' (a missing '>' ends at the next delimiter).
size_t read_angle_address(const std::vector<Token>& tokens, size_t i, Phrase& phrase, std::vector<Mailbox>& out)
{
    if (i < tokens.size() && is_special(tokens[i], '@')) {
        size_t colon = i;
        while (colon < tokens.size() && !is_special(tokens[colon], ':') && !is_special(tokens[colon], '>'))
            ++colon;
        if (colon < tokens.size() && is_special(tokens[colon], ':'))
            i = colon + 1;
    }
    std::string local;
    std::string domain;
    bool has_domain = false;
    for (; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (is_special(token, '>') || is_special(token, ',') || is_special(token, ';'))
            break;
        if (is_special(token, '@') && !has_domain)
            has_domain = true;
        else if (token.kind == TokenKind::kWord || token.kind == TokenKind::kQuoted)
            (has_domain ? domain : local) += token.text;
    }
    if (i < tokens.size() && is_special(tokens[i], '>'))
        ++i;
    out.push_back({joined_words(phrase.words, 0, phrase.words.size()), address_of(local, has_domain, domain)});
    return after_delimiter(tokens, i, phrase);
}

// After the '@' of an address written without brackets: its local part is
// the last run of words before the '@', earlier words are a display name,
// and without them its comments name it.
size_t read_bare_address(const std::vector<Token>& tokens, size_t i, Phrase& phrase, std::vector<Mailbox>& out)
{
    const std::vector<const Token*>& words = phrase.words;
    size_t local_start = words.size();
    while (local_start > 0 && (local_start == words.size() || !words[local_start]->blank_before))
        --local_start;
    std::string domain;
    for (; i < tokens.size() && tokens[i].kind == TokenKind::kWord && (domain.empty() || !tokens[i].blank_before); ++i)
        domain += tokens[i].text;
    const size_t next = after_delimiter(tokens, i, phrase);
    std::string name = joined_words(words, 0, local_start);
    if (name.empty())
        name = joined_comments(phrase.comments);
    std::string local;
    for (size_t k = local_start; k < words.size(); ++k)
        local += words[k]->text;
    out.push_back({name, address_of(local, true, domain)});
    return next;
}

// One address from i, or a group's name; the position after it.
size_t read_address(const std::vector<Token>& tokens, size_t i, std::vector<Mailbox>& out)
{
    Phrase phrase;
    for (; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (token.kind == TokenKind::kComment) {
            phrase.comments.push_back(token.text);
        } else if (token.kind != TokenKind::kSpecial) {
            phrase.words.push_back(&token);
        } else if (token.text[0] == '<') {
            return read_angle_address(tokens, i + 1, phrase, out);
        } else if (token.text[0] == '@') {
            return read_bare_address(tokens, i + 1, phrase, out);
        } else if (token.text[0] == ':') {
            return i + 1;
        } else if (token.text[0] == ',' || token.text[0] == ';') {
            break;
        }
    }
    // A mailbox without a domain ("nobody").
    if (!phrase.words.empty())
        out.push_back({joined_comments(phrase.comments), joined_words(phrase.words, 0, phrase.words.size())});
    return i + 1;
}

}  // namespace

std::vector<Mailbox> address_list_mailboxes(std::string_view value)
{
    const std::vector<Token> tokens = tokens_of(value);
    std::vector<Mailbox> mailboxes;
    for (size_t i = 0; i < tokens.size();)
        i = read_address(tokens, i, mailboxes);
    return mailboxes;
}

}  // namespace wrenly
