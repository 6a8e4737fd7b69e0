/*
 * Makes a certificate authority and server certificates by running the openssl command in a
 * scratch directory. make_authority must succeed before issue is called, since it creates the
 * directory and the ca.pem and ca.key used for signing. The paths handed out lie in that directory
 * and last as long as the object.
 */
#include "tests/support/test_certificates.h"

#include <cstdlib>

#include "tests/support/scratch_dir.h"

namespace {

// -nodes leaves the private keys unencrypted, so openssl does not stop to ask for a passphrase.
constexpr char kKeyOptions[] = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

}  // namespace

TestCertificates::~TestCertificates()
{
    if (!dir_.empty())
        remove_scratch_dir(dir_);
}

// Paths and names come from the tests themselves: no quoting is needed.
bool TestCertificates::run_openssl(const std::string& arguments)
{
    const std::string command = "cd " + dir_ + " && openssl " + arguments + " >>openssl.log 2>&1";
    return std::system(command.c_str()) == 0;
}

bool TestCertificates::make_authority()
{
    dir_ = make_scratch_dir();
    return !dir_.empty() &&
           run_openssl(std::string("req -x509 ") + kKeyOptions +
                       " -keyout ca.key -out ca.pem -days 2 -subj /CN=Wrenly-Test-CA"
                       " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
}

std::string TestCertificates::authority_file() const { return dir_ + "/ca.pem"; }

ServerCertificate TestCertificates::issue(const std::string& host_name, bool expired)
{
    // A new number per call keeps earlier certificates from being overwritten, even for the same
    // host.
    const std::string stem = "server" + std::to_string(++issued_);
    // The name goes in through a file because openssl x509 -req does not by default copy
    // extensions from the request.
    write_text_file(dir_ + "/" + stem + ".ext", "subjectAltName=DNS:" + host_name + "\n");
    // A negative validity puts the end a day before the start (now).
    const bool made = run_openssl(std::string("req ") + kKeyOptions + " -keyout " + stem + ".key -out " + stem +
                                  ".csr -subj /CN=" + host_name) &&
                      run_openssl("x509 -req -in " + stem + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -out " +
                                  stem + ".pem -days " + (expired ? "-1" : "1") + " -extfile " + stem + ".ext");
    if (!made)
        return {};
    return {dir_ + "/" + stem + ".pem", dir_ + "/" + stem + ".key"};
}

std::string TestCertificates::log_text() const { return dir_.empty() ? "" : read_text_file(dir_ + "/openssl.log"); }
