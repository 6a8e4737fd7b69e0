// The list files as the gates and the spam filter read them: the block
// files of both programs (addresses, patterns, ranges, NAME=VALUE lines)
// and the guestbook's keyword file, with any content. The input is the
// file, 0x01 and the client address (the keyword scan reads both texts).
#include "fuzz/fuzz_input.h"
#include "guestbook/spam_lists.h"
#include "toolkit/access_filter.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("HTTP_USER_AGENT", "Mozilla/5.0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto [content, second] = fuzz_two_texts(data, size);
    const std::string address = fuzz_c_text(second);
    const std::string path = write_scratch_file("block.txt", content);
    // The input's length picks the client and the gate's reading of the
    // file, so that each input reads the file once per reader.
    const char* const clients[] = {address.c_str(), "127.0.0.1", "10.1.2.3"};
    const char* client = clients[size % 3];
    is_blocked_by_file(client, path.c_str(), size / 3 % 2 == 0, size / 6 % 2 == 0);
    brindle::is_ip_blocked(client, path.c_str());
    // The file's own text is not scanned: every line of a large file matched
    // against all of it made the run quadratic and slow, and a visitor's
    // text is bounded by the entry form's field sizes.
    brindle::find_banned_keyword(path.c_str(), {address, second});
    return 0;
}
