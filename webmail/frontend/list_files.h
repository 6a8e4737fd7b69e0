#pragma once
// The refusal of a list setting (IPBlockFile, AddressBlockFile,
// SpamBlockFile) that permitted_list_path does not allow.

namespace wrenly {

// Logs "ListFile-Denied" with the value to log_path and ends the request with
// the error page naming the refused value.
[[noreturn]] void refuse_list_path(const char* value, const char* log_path, const char* client_address);

}  // namespace wrenly
