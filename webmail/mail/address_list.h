#pragma once
// RFC 5322 address lists (From, To, Cc) read as mailers write them: display
// names quoted or not, comments, groups, source routes and quoted local
// parts. The value is the header's unfolded text, in its raw bytes.

#include <string>
#include <string_view>
#include <vector>

namespace wrenly {

struct Mailbox {
    // The display name as written: quotes and escapes removed, comments left
    // out, each run of blanks one space, encoded words not yet decoded. A
    // bare address takes its comments instead ("bob@example.org (Bob)").
    std::string name;
    // local-part@domain without comments or blanks, the local part quoted
    // only when it needs quotes; the local part alone (no '@') when the
    // mailbox has no domain.
    std::string address;
};

// The mailboxes of the list in order, those of its groups included.
std::vector<Mailbox> address_list_mailboxes(std::string_view value);

}  // namespace wrenly
