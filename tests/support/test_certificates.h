#pragma once
// A certificate authority made for one test suite with the openssl command
// in a private temporary directory (removed on destruction), and the
// server certificates it signs: for a host name, valid for a day from now,
// or already expired.
//
//   TestCertificates certificates;
//   ASSERT_TRUE(certificates.make_authority()) << certificates.log_text();
//   const ServerCertificate good = certificates.issue("localhost", false);
//   ... serve good.certificate and good.key; trust certificates.authority_file() ...

#include <string>

struct ServerCertificate {
    std::string certificate;  // PEM file of the certificate (empty when it could not be made)
    std::string key;          // PEM file of its private key
};

class TestCertificates {
public:
    TestCertificates() = default;
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // Makes the authority's key and self-signed certificate; false when
    // openssl fails.
    bool make_authority();
    // The authority's certificate (PEM), for a trust setting.
    std::string authority_file() const;
    // A server certificate signed by the authority whose subject and only
    // DNS name are host_name; with expired, its validity ended a day ago.
    // Empty paths when openssl fails.
    ServerCertificate issue(const std::string& host_name, bool expired);
    // openssl's output of every step, for failure messages.
    std::string log_text() const;

private:
    bool run_openssl(const std::string& arguments);

    std::string dir_;
    int issued_ = 0;
};
