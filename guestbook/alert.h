#pragma once
// The e-mail alert of a new entry: the administrator's mail program named by
// SMTPApplication and SMTPCommand is run through /bin/sh -c with the alert
// variables filled in, optionally with a mail body made from the
// SMTPTemplate file; old mail-body files are purged on later days.
//
// Variables, each replaced at its first occurrence (exact case) and only
// when its value is non-empty, in this order: $default ("Brindle alert:
// $date at $time"), $bookname, $exename, $date, $fulldate, $time, $action,
// $name, $website, $link, $ip. $mailbody in the command line becomes the
// mail-body file's path.
//
// In the command line a variable that stands outside quotes becomes exactly
// one argument: its value is written as one single-quoted sh word. Inside
// quotes the value is written as it is. The title and the poster's name are
// made inert (make_shell_inert) first, and the name also loses leading "-"
// and spaces, so it cannot pass for an option.

#include <cstddef>
#include <ctime>
#include <string>

#include "guestbook/book_settings.h"

namespace brindle {

// Room of a command line or a template line while its variables are
// expanded; a replacement that would not fit is left out.
inline constexpr std::size_t kAlertTextCapacity = 4096;

// What the new entry hands to the alert.
struct AlertPost {
    std::time_t moment = 0;
    const char* name = "";  // at most 30 characters
    bool email_present = false;  // the post carried an email field, even an empty one
    int record_number = 0;
};

// Runs the alert for a stored entry (call only when SMTPAlertLevel is above
// 0): builds the command line, writes the mail body when the template exists
// and the command names $mailbody, purges body files of earlier days when
// PurgeTempFiles is on, and at level 2 (or 1 with an email field) runs the
// command, waits for it at most SMTPTimeout seconds (then its process group
// is killed) and logs "SMTP-Sent", or "SMTP-Timeout", with the command line
// (double quotes as single quotes). Reports nothing.
void send_alert(const AlertPost& post, const BookRequest& request);

// Replaces the variables in text (a buffer of kAlertTextCapacity + 1 bytes)
// in place, each value without its CR and LF characters.
void expand_alert_variables(char* text, std::time_t moment, const char* remote_address, const char* title,
                            const char* event, const char* name, const char* link, const char* website);

// The text without the characters that /bin/sh treats as syntax: quotes,
// backslash, '$', '`', ';', '&', '|', '<', '>', parentheses, braces,
// brackets, '*', '?', '!', '~', '#' and control characters.
std::string make_shell_inert(const char* text);

// Deletes the files that match search_pattern (a path whose file name holds
// wildcards) except those whose name matches keep_pattern's file name by
// wildcard_name_match. Returns the number of entries that matched the
// search; 0 when either pattern is empty or keep_pattern is longer than 260
// characters.
int purge_temp_files(const char* search_pattern, const char* keep_pattern);

// The base names (before the last '.') compared position by position, with
// the pattern base cut at its first '*' (its '.' characters left out) and
// '?' filling the rest up to the name's length; '?' matches any character.
// Extensions are not compared. False when either is empty, the pattern is
// longer than the name or the name base is longer than 260 characters.
bool wildcard_name_match(const char* name, const char* pattern);

}  // namespace brindle
