// Opening a session token from the sess key. Mode byte 0: the text as a
// browser sends it. Mode byte 1: the rest sealed under the installation's
// key first, so the opened plain text itself is any bytes. Any other mode:
// the rest cut into host, user, password and address, sealed by the program
// and opened again, which must give them back.
#include <cstring>
#include <sodium.h>

#include "fuzz/fuzz_input.h"
#include "toolkit/key_file.h"
#include "toolkit/tokens.h"
#include "webmail/frontend/session_token.h"

namespace {

unsigned char g_key[kKeyFileSize];

std::string sealed_as_token(const std::string& plain)
{
    unsigned char nonce[crypto_aead_xchacha20poly1305_ietf_NPUBBYTES];
    randombytes_buf(nonce, sizeof nonce);
    std::string sealed(sizeof nonce + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    std::memcpy(sealed.data(), nonce, sizeof nonce);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(sealed.data()) + sizeof nonce,
                                               &length, reinterpret_cast<const unsigned char*>(plain.data()),
                                               plain.size(), nullptr, 0, nullptr, nonce, g_key);
    const char* hex = hex_encode_bytes(sealed.data(), static_cast<int>(sealed.size()));
    return hex ? hex : "";
}

void open_token(const std::string& token)
{
    wrenly::SessionCredentials credentials;
    wrenly::decode_session_credentials(token.c_str(), &credentials);
    for (const char* address : {"127.0.0.1", "", static_cast<const char*>(credentials.client_address)})
        wrenly::check_session_fields(token.c_str(), 300, 43200, address, std::time(nullptr));
}

void seal_and_open(const std::vector<std::string>& fields)
{
    wrenly::SessionCredentials credentials;
    copy_bounded(credentials.timestamp, "20260102030405", wrenly::kTimestampLength);
    copy_bounded(credentials.host, fuzz_c_text(fields[0]).c_str(), kTextCapacity);
    copy_bounded(credentials.user, fuzz_c_text(fields[1]).c_str(), kTextCapacity);
    copy_bounded(credentials.password, fuzz_c_text(fields[2]).c_str(), kTextCapacity);
    copy_bounded(credentials.client_address, fuzz_c_text(fields[3]).c_str(), kTextCapacity);
    const char* token = wrenly::seal_session_token(credentials);
    if (token == nullptr)
        __builtin_trap();
    wrenly::SessionCredentials opened;
    if (wrenly::decode_session_credentials(token, &opened) != 1 ||
        std::strcmp(opened.host, credentials.host) != 0 || std::strcmp(opened.user, credentials.user) != 0 ||
        std::strcmp(opened.password, credentials.password) != 0 ||
        std::strcmp(opened.client_address, credentials.client_address) != 0 ||
        std::strcmp(opened.timestamp, credentials.timestamp) != 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (size_t i = 0; i < sizeof g_key; ++i)
        g_key[i] = static_cast<unsigned char>(i * 7 + 1);
    const std::string path =
        write_scratch_file(wrenly::kSessionKeyFileName, std::string(reinterpret_cast<char*>(g_key), sizeof g_key));
    wrenly::set_session_key_path(path.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    if (mode == 0)
        open_token(fuzz_c_text(fuzz_text(data + 1, size - 1)));
    else if (mode == 1)
        open_token(sealed_as_token(fuzz_text(data + 1, size - 1)));
    else
        seal_and_open(fuzz_texts(data + 1, size - 1, 4));
    return 0;
}
