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

// Adds the files as the compose form's "emat" parts, before the form's end
// marker.
void add_emat_files(MultipartForm* form, const std::vector<PythonAttachment>& files);
