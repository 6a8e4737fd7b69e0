#pragma once
// Mail fixtures of tests/fixtures/mail (made by make_fixtures.py there) and a
// check that a page fragment lets nothing of a message act as markup.

#include <string>
#include <vector>

struct FixtureMessage {
    std::string headers;  // the header block, each line with its CR LF
    std::string body;     // from the empty line that ends the header block
};

// The fixture file's bytes; empty (and a test failure) when it cannot be read.
std::string read_mail_fixture(const std::string& name);
FixtureMessage split_message(const std::string& message);

// A one-line text message from Carol to the recipient with the subject,
// LF line ends, as a Maildir holds it.
std::string plain_message(const std::string& subject, const std::string& recipient);
// count such messages, subjects "Note 1" .. "Note <count>" in that order.
std::vector<std::string> numbered_messages(int count, const std::string& recipient);

// Every byte value twice, zero bytes included: a binary attachment.
std::string all_bytes();
// The bytes in base64 lines of 76 characters with LF line ends, as the
// webmail's own encoder writes them.
std::string base64_lines(const std::string& bytes);

// Empty when every tag in html is one the webmail writes itself, with only
// its own attributes, no attribute value starts a script, and nothing is
// left of an iframe's srcdoc but escaped text; else a description of the
// first offending piece.
std::string find_markup_leak(const std::string& html);
