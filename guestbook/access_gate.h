#pragma once
// The guestbook's address gates and refusals: every refusal logs its event
// (remote address, optional detail) to the book's log, or to the main log
// while the book does not exist, and ends the request with the error page.

#include <string>

#include "guestbook/book_settings.h"

namespace brindle {

// True when the filter is empty, or the address is four '.'-separated parts
// of 0-255 (a part without digits reads as 0) that matches one of the
// filter's patterns.
bool address_passes_filter(const char* filter, const char* address);

// The log of the request's events: the book's LogFile once its data file
// exists, before that the main log beside the program (kMainLogFileName),
// so that a refused request for a missing book creates none of its files.
std::string request_log_file(const BookRequest& request);

// Logs the event (with detail when given) and ends the request with the
// error page of the message (program text, outside values already escaped)
// and exit_code.
[[noreturn]] void refuse_request(const BookRequest& request, const std::string& message, const char* event,
                                 int exit_code, const char* detail = nullptr);

// What a refused address was asking for; each has its own message.
enum class GateRefusal { page, setup_page, new_book };

// When the filter refuses the remote address: refuse_request with the
// refusal's message, which names the escaped remote address.
void require_permitted_address(const BookRequest& request, const char* filter, GateRefusal refusal, const char* event,
                               int exit_code);

}  // namespace brindle
