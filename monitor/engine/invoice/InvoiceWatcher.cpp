#include "invoice/InvoiceWatcher.h"

#include <errmsg.h>
#include <fcntl.h>
#include <mysqld_error.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>

#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "orders/InvoiceResults.h"
#include "orders/Pedidos.h"
#include "services/EstadoTrabalhos.h"

namespace zarn {

namespace fs = std::filesystem;

std::unique_ptr<std::vector<std::string>> gListaNotas;

namespace {

std::unique_ptr<InvoiceWatcher> gVigia;

void logErroPassagem(const std::string& mensagem) {
    try {
        gravarLogData(" Erro: Envio de dados de nota com problemas.\n\r" + mensagem, true);
    } catch (const std::exception&) {
        // log.txt cannot be written: there is nowhere else to report to; the next pass tries again.
    }
}

}  // namespace

void ligarVigiaNotas() {
    if (gVigia) return;
    gListaNotas = std::make_unique<std::vector<std::string>>();
    gVigia = std::make_unique<InvoiceWatcher>();
    gVigia->iniciar();
}

void desligarVigiaNotas() {
    if (gVigia) gVigia->terminar();  // the watcher uses gListaNotas until it has ended
    gVigia.reset();
    gListaNotas.reset();
}

bool vigiaNotasLigada() { return gVigia != nullptr; }

InvoiceWatcher::~InvoiceWatcher() { terminar(); }

void InvoiceWatcher::iniciar() {
    if (thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> trava(mutex_);
        terminar_ = false;
    }
    thread_ = std::thread([this] { corpo(); });
}

void InvoiceWatcher::terminar() {
    {
        std::lock_guard<std::mutex> trava(mutex_);
        terminar_ = true;
    }
    acordar_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool InvoiceWatcher::pedidoTerminar() {
    std::lock_guard<std::mutex> trava(mutex_);
    return terminar_;
}

bool InvoiceWatcher::dormir(int ms) {
    std::unique_lock<std::mutex> trava(mutex_);
    return acordar_.wait_for(trava, std::chrono::milliseconds(ms), [this] { return terminar_; });
}

void InvoiceWatcher::corpo() {
    while (!pedidoTerminar()) {
        passagem();
        registrarFimTrabalho(1, Trabalho::Notas, erroPassagem_.empty(), erroPassagem_);
        if (dormir(kPausaMs)) break;
    }
}

namespace {

// The site cannot be reached (a connection that cannot be opened or is lost): every file waits.
struct SiteFora : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr const char* kNaoReconhecido = "Arquivo de nota não reconhecido";
constexpr const char* kRecusado = "Arquivo de nota recusado pelo servidor";

// A statement over the server's max_allowed_packet (the server's refusal, or the client library's own).
// The server closes the connection after refusing such a packet.
bool pacoteGrandeDemais(unsigned int codigo) {
    return codigo == ER_NET_PACKET_TOO_LARGE || codigo == ER_WARN_ALLOWED_PACKET_OVERFLOWED ||
           codigo == CR_NET_PACKET_TOO_LARGE;
}

// The server refuses a value the file gave (data too long for its column, a text its column cannot hold,
// a number out of range, a check the table makes): the same file is refused every time.
bool valorRecusado(unsigned int codigo) {
    switch (codigo) {
    case ER_DATA_TOO_LONG:
    case ER_TRUNCATED_WRONG_VALUE_FOR_FIELD:
    case ER_TRUNCATED_WRONG_VALUE:
    case ER_WARN_DATA_OUT_OF_RANGE:
    case WARN_DATA_TRUNCATED:
    case ER_CONSTRAINT_FAILED: return true;
    default: return false;
    }
}

// The client library's own errors: no server to talk to (a packet too large is the file's, not the site's).
bool erroDeConexao(const ErroMySQL& e) {
    return e.codigo() >= 2000 && e.codigo() < 3000 && !pacoteGrandeDemais(e.codigo());
}

void logSemFalhar(const std::string& texto) {
    try {
        gravarLogData(texto, true);
    } catch (const std::exception&) {
        // log.txt cannot be written: there is nowhere else to report to
    }
}

std::string muitoGrande(std::uintmax_t tamanho, std::uintmax_t limite) {
    return "o arquivo tem " + std::to_string(tamanho) + " bytes, mais do que os " + std::to_string(limite) +
           " que o servidor aceita num comando (max_allowed_packet)";
}

// Renames `origem` to `nome` in `pasta`, or to `nome` followed by "." and a number when that is taken,
// never replacing what is there; the name given, or empty with the reason in `falha`. A link or a folder
// is renamed as a name; only a regular file is copied when the rename cannot cross file systems.
fs::path moverSemSobrescrever(const fs::path& origem, const fs::path& pasta, const std::string& nome,
                              std::string& falha) {
    for (int n = 0; n < 1000; ++n) {
        const fs::path alvo = pasta / (n == 0 ? nome : nome + "." + std::to_string(n));
        if (::renameat2(AT_FDCWD, origem.c_str(), AT_FDCWD, alvo.c_str(), RENAME_NOREPLACE) == 0) return alvo;
        const int erro = errno;
        if (erro == EEXIST) continue;
        struct stat st {};
        const bool livre = ::lstat(alvo.c_str(), &st) != 0 && errno == ENOENT;
        if (erro == EINVAL || erro == ENOSYS) {  // a file system without the no-replace rename
            if (!livre) continue;
            if (::rename(origem.c_str(), alvo.c_str()) == 0) return alvo;
            falha = std::strerror(errno);
            return {};
        }
        if (erro == EXDEV && !naoRegular(origem)) {
            if (!livre) continue;
            try {
                copiarArquivoSeguro(origem, alvo);
                std::error_code ec;
                fs::remove(origem, ec);
                if (!ec) return alvo;
                falha = ec.message();
            } catch (const ErroArquivo& e) {
                falha = e.what();
            }
            return {};
        }
        falha = std::strerror(erro);
        return {};
    }
    falha = "nenhum nome livre";
    return {};
}

}  // namespace

InvoiceWatcher::Entrada InvoiceWatcher::olhar(const fs::path& caminho) {
    Entrada e;
    struct stat st {};
    if (::lstat(caminho.c_str(), &st) != 0) return e;
    e.existe = true;
    if (S_ISLNK(st.st_mode))
        e.recusa = "é um link simbólico";
    else if (S_ISDIR(st.st_mode))
        e.recusa = "é uma pasta";
    else if (!S_ISREG(st.st_mode))
        e.recusa = "não é um arquivo comum";
    e.marca.tamanho = static_cast<std::uintmax_t>(st.st_size);
    e.marca.alteracaoNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return e;
}

void InvoiceWatcher::conectar(const EmpresaNotas& emp) {
    if (conexao_ && conexao_->conectado()) return;
    conexao_.reset();
    try {
        auto c = std::make_unique<TConexao>();  // reads the site's settings
        c->setCnpj(emp.cnpj);
        if (!c->Conectar()) throw SiteFora(c->Msg());
        limiteDocumento_ = TPedidos::tamanhoMaximoNota(*c);
        conexao_ = std::move(c);
    } catch (const SiteFora&) {
        throw;
    } catch (const std::exception& e) {
        throw SiteFora(e.what());
    }
    if (siteFora_) {
        siteFora_ = false;
        logSemFalhar(" OK: Envio de dados de nota restabelecido.");
    }
}

InvoiceWatcher::Resultado InvoiceWatcher::tratarArquivo(const EmpresaNotas& emp, const fs::path& pasta,
                                                        const std::string& nome) {
    // Set aside; a file that cannot be moved waits, said once.
    auto recusar = [&](const char* titulo, const std::string& motivo) {
        return rejeitar(emp, pasta, nome, titulo, motivo) ? Resultado::Rejeitado : Resultado::Aguardando;
    };
    // A name whose order or route is not a whole number can never be recorded: it is set aside.
    const TRecArqNota pelaNome = lerNomeArquivoNota(nome);
    try {
        numeroDaNota(pelaNome.pedido);
        numeroDaNota(pelaNome.rota);
    } catch (const ErroConversao& e) {
        return recusar(kNaoReconhecido, e.what());
    }
    const fs::path caminho = pasta / nome;
    const Entrada antes = olhar(caminho);
    if (!antes.existe) return Resultado::Aguardando;  // gone since the listing
    if (!antes.recusa.empty()) return recusar(kNaoReconhecido, antes.recusa);
    // An empty transmitted invoice waits for its content, without a word and without the site.
    if (pelaNome.status == "T" && antes.marca.tamanho == 0) return Resultado::Aguardando;
    conectar(emp);
    // A file larger than the server takes is refused before it is read.
    if (antes.marca.tamanho > limiteDocumento_)
        return recusar(kRecusado, muitoGrande(antes.marca.tamanho, limiteDocumento_));
    // Read once, through the descriptor that was checked: no link followed, a regular file, no larger than
    // the limit (a file changed since the look above is judged again by what it has become).
    std::string conteudo;
    try {
        conteudo = lerArquivoRegular(caminho, limiteDocumento_);
    } catch (const ErroArquivo&) {
        const Entrada agora = olhar(caminho);
        if (agora.existe && !agora.recusa.empty()) return recusar(kNaoReconhecido, agora.recusa);
        if (agora.existe && agora.marca.tamanho > limiteDocumento_)
            return recusar(kRecusado, muitoGrande(agora.marca.tamanho, limiteDocumento_));
        throw;  // held by the ERP, or gone: it waits
    }
    gArqNota = resultadoNota(nome, conteudo);
    TPedidos pedidos;
    try {
        if (!pedidos.ComitarDadosNota(emp.cnpj, gArqNota, conteudo, conexao_.get())) return Resultado::Aguardando;
    } catch (const ErroMySQL& e) {
        if (pacoteGrandeDemais(e.codigo())) {
            conexao_.reset();  // closed by the server after the refusal: the next file opens another
            return recusar(kRecusado, e.what());
        }
        if (valorRecusado(e.codigo())) return recusar(kRecusado, e.what());
        if (erroDeConexao(e)) throw SiteFora(e.what());
        throw;
    }
    fs::remove(caminho);
    return Resultado::Gravado;
}

bool InvoiceWatcher::rejeitar(const EmpresaNotas& emp, const fs::path& pasta, const std::string& nome,
                              const char* titulo, const std::string& motivo) {
    const fs::path destino = fs::path(emp.pastaImport.empty() ? emp.pasta : emp.pastaImport) / "rejeitados";
    std::string falha;
    fs::path alvo;
    std::error_code ec;
    fs::create_directories(destino, ec);
    struct stat st {};
    if (ec)
        falha = ec.message();
    else if (::lstat(destino.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        falha = "não é uma pasta";  // a link planted under the name is not followed either
    else
        alvo = moverSemSobrescrever(pasta / nome, destino, nome, falha);
    if (alvo.empty()) {
        logArquivo(nome, std::string(" Erro: ") + titulo + " (" + motivo + ") não pôde ser movido para " +
                             destino.string() + ": " + falha);
        return false;
    }
    logSemFalhar(std::string(" Erro: ") + titulo + " movido para " + alvo.string() + ": " + motivo);
    return true;
}

void InvoiceWatcher::logArquivo(const std::string& nome, const std::string& texto) {
    auto& anterior = errosArquivo_[nome];
    if (anterior == texto) return;  // said once; the file is tried again silently
    anterior = texto;
    logSemFalhar(texto);
}

void InvoiceWatcher::passagem() {
    erroPassagem_.clear();
    const EmpresaNotas emp = empresaNotas();
    if (trim(emp.cnpj).empty()) {
        vistos_.clear();
        return;
    }
    std::vector<std::string> local;
    std::vector<std::string>& lista = gListaNotas ? *gListaNotas : local;
    // The pass's connection ends with the pass.
    struct FimDaPassagem {
        std::unique_ptr<TConexao>& conexao;
        ~FimDaPassagem() { conexao.reset(); }
    } fimDaPassagem{conexao_};
    try {
        lista.clear();
        const fs::path pasta(emp.pasta);
        std::map<std::string, Marca> marcas;
        std::map<std::string, std::string> recusados;  // entries named like results that are no regular file
        // A folder that is missing or not set yet holds no result.
        std::error_code ec;
        if (emp.pasta.empty() || !fs::is_directory(pasta, ec)) {
            vistos_.clear();
            return;
        }
        auto marcaDe = [&](const std::string& nome) -> std::optional<Marca> {
            const Entrada e = olhar(pasta / nome);
            if (!e.existe || !e.recusa.empty()) return std::nullopt;
            return e.marca;
        };
        for (const fs::directory_entry& entrada : fs::directory_iterator(pasta)) {
            const std::string nome = entrada.path().filename().string();
            if (!nomeArquivoNota(nome)) continue;
            const Entrada e = olhar(entrada.path());
            if (!e.existe) continue;
            lista.push_back(nome);
            if (e.recusa.empty())
                marcas[nome] = e.marca;
            else
                recusados[nome] = e.recusa;
        }
        // A second look, after a short while, at what is new or has changed since the previous look (or
        // at everything, when that look is too recent to tell).
        const bool olharRecente = std::chrono::steady_clock::now() - vistosEm_ < std::chrono::milliseconds(assentarMs_);
        std::map<std::string, bool> estavel;
        bool olharDeNovo = false;
        for (const std::string& nome : lista) {
            if (recusados.count(nome)) continue;
            auto v = vistos_.find(nome);
            estavel[nome] = !olharRecente && v != vistos_.end() && v->second == marcas[nome];
            olharDeNovo = olharDeNovo || !estavel[nome];
        }
        if (olharDeNovo) {
            if (dormir(assentarMs_)) return;
            for (const std::string& nome : lista) {
                if (estavel[nome] || recusados.count(nome)) continue;
                auto m = marcaDe(nome);
                estavel[nome] = m && *m == marcas[nome];
                if (m) marcas[nome] = *m;
            }
        }
        vistos_ = std::move(marcas);
        vistosEm_ = std::chrono::steady_clock::now();
        // Errors said about files that are gone are forgotten.
        for (auto it = errosArquivo_.begin(); it != errosArquivo_.end();)
            it = vistos_.count(it->first) || recusados.count(it->first) ? std::next(it) : errosArquivo_.erase(it);
        for (const std::string& nome : lista) {
            if (pedidoTerminar()) return;
            // A link, a folder or a FIFO under a result's name: its name is set aside, nothing is read.
            if (auto r = recusados.find(nome); r != recusados.end()) {
                if (rejeitar(emp, pasta, nome, kNaoReconhecido, r->second)) errosArquivo_.erase(nome);
                continue;
            }
            if (!estavel[nome]) continue;
            try {
                if (tratarArquivo(emp, pasta, nome) != Resultado::Aguardando) errosArquivo_.erase(nome);
            } catch (const SiteFora& e) {
                // Every file waits for the site; the outage is said when it starts and when it ends.
                erroPassagem_ = std::string("site inacessível: ") + e.what();
                if (!siteFora_) logErroPassagem(e.what());
                siteFora_ = true;
                return;
            } catch (const std::exception& e) {
                // This file waits (held by the ERP, refused by the site); the others go on.
                logArquivo(nome, " Erro: Envio de dados de nota com problemas.\n\r" + nome + ": " + e.what());
                erroPassagem_ = nome + ": " + e.what();
            }
        }
    } catch (const std::exception& e) {
        erroPassagem_ = e.what();
        logErroPassagem(e.what());
    }
}

}  // namespace zarn
