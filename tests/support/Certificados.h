// Test certificates made with openssl at set-up: a CA of the test's own and a server certificate it signed
// for 127.0.0.1 and localhost, in a folder of the caller's. For the TLS servers of the tests.
#pragma once
#include <filesystem>

namespace zarn::test {

struct Certificados {
    std::filesystem::path ca;     // the CA certificate (PEM): what a client trusts
    std::filesystem::path cert;   // the server's certificate (PEM)
    std::filesystem::path chave;  // the server's private key (PEM)
};

// Makes them under `pasta` (created when missing). Throws std::runtime_error with openssl's output.
Certificados gerarCertificados(const std::filesystem::path& pasta);

// A CA alone (another CA, which did not sign the servers' certificates), for refusal tests.
std::filesystem::path gerarOutraCa(const std::filesystem::path& pasta);

}  // namespace zarn::test
