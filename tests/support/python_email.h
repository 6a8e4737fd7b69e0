#pragma once
// A received message as Python's email package reads it (policy.default),
// for tests that check outgoing mail against an independent parser.
//
//   const PythonMail parsed = parse_with_python_email(mail.data);
//   EXPECT_TRUE(parsed.parsed) << parsed.error;
//   EXPECT_EQ(parsed.defects, "");

#include <string>
#include <vector>

#include "tests/support/brindle_site.h"

struct PythonAttachment {
    std::string name;  // get_filename(), UTF-8
    std::string type;  // get_content_type()
    std::string bytes;
};

struct PythonMail {
    bool parsed = false;
    std::string error;                // Python's standard error when parsing failed
    std::string defects;              // names of the defects of every part and header, space-separated
    std::string subject;              // decoded, UTF-8
    std::string message_id;           // the Message-ID, In-Reply-To and References values, unfolded
    std::string in_reply_to;
    std::string references;
    std::vector<std::string> from;    // each address as "display name <user@domain>" or "<user@domain>"
    std::vector<std::string> to;
    std::vector<std::string> cc;
    long long date = 0;               // the Date header by email.utils.parsedate_to_datetime, seconds since 1970
    long long date_offset = 0;        // its offset from UTC in seconds
    std::string text;                 // content of the first text/plain part, line ends as LF
    std::string transfer_encoding;    // Content-Transfer-Encoding of that part
    std::vector<PythonAttachment> attachments;  // iter_attachments(), in order
};

// Parses the message bytes (CR LF line ends) with /usr/bin/python3.
PythonMail parse_with_python_email(const std::string& data);

// What a reader of the message should show, as Python's email package reads
// it (BytesParser, policy.default): the oracle of tests of the message page.
// Texts are what a browser shows of them: HTML reduced to its text outside
// head, script and style, every run of white space or control characters
// one space.
struct PythonView {
    bool parsed = false;
    std::string error;                 // Python's standard error, or what the oracle could not read
    std::string defects;               // names of the defects of every part, space-separated
    std::string subject;               // decoded, UTF-8
    bool has_from = false;
    std::string from_address;          // addr_spec of the first From address
    std::string from_name;             // its display name, "" when it has none
    std::string body;                  // get_body(preferencelist=('html', 'plain')): the version the page shows; "" when none
    std::string body_type;             // its content type
    std::vector<std::string> absent;   // the alternatives to the body, which must not be shown beside it
    // Further texts to show: inline text parts without a name that
    // iter_attachments() yields, the body of a nested multipart and of every
    // attached message.
    std::vector<std::string> shown;
    // iter_attachments(), recursively through nested multiparts; the whole
    // message when it is a single part that has no body. An attached
    // message (message/rfc822) is named "<its subject>.eml" when it has no
    // file name, and its bytes are the embedded message as it stands in the
    // source.
    std::vector<PythonAttachment> attachments;
};
PythonView view_with_python_email(const std::string& data);

// Adds the files as the compose form's "emat" parts, before the form's end
// marker.
void add_emat_files(MultipartForm* form, const std::vector<PythonAttachment>& files);
