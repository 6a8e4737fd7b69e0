#pragma once
// What a reply takes from the header block of the message it answers: its
// place in the thread (RFC 5322 3.6.4) and, for Reply all, the other
// addresses of its To and Cc fields.
//
// headers is a header block as the POP3 client caches it (a status line
// before it is passed over); null or empty gives nothing.

#include <string>
#include <string_view>
#include <vector>

#include "webmail/mail/outgoing_message.h"

namespace wrenly {

// In-Reply-To: the original's Message-ID. References: the original's
// References or, without that field, its In-Reply-To when that holds one
// identifier, then its Message-ID. Empty lists where the original has no
// such identifiers.
MailThreading reply_threading(const char* headers);

// The addresses of the mailboxes of the To and then the Cc field (read as
// RFC 5322 address lists, groups included), in order, each once (ASCII
// letter case ignored), without those of the From field and those of
// own_addresses. A mailbox without a domain is left out.
std::vector<std::string> reply_all_addresses(const char* headers, const std::vector<std::string>& own_addresses);

}  // namespace wrenly
