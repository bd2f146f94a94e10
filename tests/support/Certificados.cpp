/*
 * Makes short-lived test certificates by running the openssl command line through the shell. A
 * server certificate takes three steps: a self-signed CA, a server key with its signing request,
 * then the CA's signature on that request. Each command appends its output to one openssl.log in
 * the target folder, and a command that fails ends in an exception carrying that log.
 */
#include "Certificados.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace zarn::test {

namespace {

std::string aspas(const fs::path& p) { return "'" + p.string() + "'"; }

// Since the log is appended to, the message of a failed step also shows what the earlier steps
// printed.
void rodar(const std::string& comando, const fs::path& log) {
    if (std::system((comando + " >>" + aspas(log) + " 2>&1").c_str()) != 0)
        throw std::runtime_error("openssl failed: " + comando + "\n" + lerArquivo(log));
}

// The key is left without a passphrase (-nodes), so the signing step can use it unattended.
void gerarCa(const fs::path& pasta, const std::string& nome) {
    rodar("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + aspas(pasta / (nome + ".key")) + " -out " +
              aspas(pasta / (nome + ".pem")) + " -days 2 -subj '/CN=" + nome + " test CA'",
          pasta / "openssl.log");
}

}  // namespace

Certificados gerarCertificados(const fs::path& pasta) {
    fs::create_directories(pasta);
    const fs::path log = pasta / "openssl.log";
    gerarCa(pasta, "ca");
    Certificados c{pasta / "ca.pem", pasta / "srv.pem", pasta / "srv.key"};
    const fs::path csr = pasta / "srv.csr";
    const fs::path ext = pasta / "srv.ext";
    // openssl x509 -req does not copy extensions from the request by default, so the names are
    // handed over in this file when the CA signs.
    escreverArquivo(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    rodar("openssl req -newkey rsa:2048 -nodes -keyout " + aspas(c.chave) + " -out " + aspas(csr) +
              " -subj '/CN=127.0.0.1'",
          log);
    rodar("openssl x509 -req -in " + aspas(csr) + " -CA " + aspas(c.ca) + " -CAkey " + aspas(pasta / "ca.key") +
              " -CAcreateserial -out " + aspas(c.cert) + " -days 2 -extfile " + aspas(ext),
          log);
    return c;
}

fs::path gerarOutraCa(const fs::path& pasta) {
    fs::create_directories(pasta);
    gerarCa(pasta, "outra");
    return pasta / "outra.pem";
}

}  // namespace zarn::test
