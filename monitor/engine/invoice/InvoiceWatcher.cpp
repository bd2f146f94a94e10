#include "invoice/InvoiceWatcher.h"

#include <chrono>
#include <optional>
#include <system_error>

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "orders/InvoiceResults.h"
#include "orders/Pedidos.h"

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
        if (dormir(kPausaMs)) break;
    }
}

namespace {

// The site cannot be reached (a connection that cannot be opened or is lost): every file waits.
struct SiteFora : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool erroDeConexao(const std::exception& e) {
    const auto* m = dynamic_cast<const ErroMySQL*>(&e);
    return m && m->codigo() >= 2000 && m->codigo() < 3000;  // the client library's own: no server to talk to
}

void logSemFalhar(const std::string& texto) {
    try {
        gravarLogData(texto, true);
    } catch (const std::exception&) {
        // log.txt cannot be written: there is nowhere else to report to
    }
}

}  // namespace

InvoiceWatcher::Resultado InvoiceWatcher::tratarArquivo(const EmpresaNotas& emp, const fs::path& pasta,
                                                        const std::string& nome) {
    // A name whose order or route is not a whole number can never be recorded: it is set aside.
    const TRecArqNota pelaNome = lerNomeArquivoNota(nome);
    try {
        numeroDaNota(pelaNome.pedido);
        numeroDaNota(pelaNome.rota);
    } catch (const ErroConversao& e) {
        rejeitar(emp, pasta, nome, e.what());
        return Resultado::Rejeitado;
    }
    lerArquivoNota(nome);
    std::optional<TConexao> conexao;
    try {
        conexao.emplace();  // reads the site's settings
        conexao->setCnpj(emp.cnpj);
        if (!conexao->Conectar()) throw SiteFora(conexao->Msg());
    } catch (const SiteFora&) {
        throw;
    } catch (const std::exception& e) {
        throw SiteFora(e.what());
    }
    if (siteFora_) {
        siteFora_ = false;
        logSemFalhar(" OK: Envio de dados de nota restabelecido.");
    }
    TPedidos pedidos;
    try {
        if (!pedidos.ComitarDadosNota(emp.cnpj, gArqNota, &*conexao)) return Resultado::Aguardando;
    } catch (const std::exception& e) {
        if (erroDeConexao(e)) throw SiteFora(e.what());
        throw;
    }
    fs::remove(pasta / nome);
    return Resultado::Gravado;
}

void InvoiceWatcher::rejeitar(const EmpresaNotas& emp, const fs::path& pasta, const std::string& nome,
                              const std::string& motivo) {
    const fs::path destino = fs::path(emp.pastaImport.empty() ? emp.pasta : emp.pastaImport) / "rejeitados";
    std::error_code ec;
    fs::create_directories(destino, ec);
    fs::rename(pasta / nome, destino / nome, ec);
    if (ec) {  // another file system: copied, then removed
        ec.clear();
        if (fs::copy_file(pasta / nome, destino / nome, fs::copy_options::overwrite_existing, ec))
            fs::remove(pasta / nome, ec);
    }
    if (ec) {
        logArquivo(nome, " Erro: Arquivo de nota não reconhecido (" + motivo + ") não pôde ser movido para " +
                             destino.string() + ": " + ec.message());
        return;
    }
    logSemFalhar(" Erro: Arquivo de nota não reconhecido movido para " + (destino / nome).string() + ": " + motivo);
}

void InvoiceWatcher::logArquivo(const std::string& nome, const std::string& texto) {
    auto& anterior = errosArquivo_[nome];
    if (anterior == texto) return;  // said once; the file is tried again silently
    anterior = texto;
    logSemFalhar(texto);
}

void InvoiceWatcher::passagem() {
    const EmpresaNotas emp = empresaNotas();
    if (trim(emp.cnpj).empty()) {
        vistos_.clear();
        return;
    }
    std::vector<std::string> local;
    std::vector<std::string>& lista = gListaNotas ? *gListaNotas : local;
    try {
        lista.clear();
        const fs::path pasta(emp.pasta);
        std::map<std::string, Marca> marcas;
        // A folder that is missing or not set yet holds no result.
        std::error_code ec;
        if (emp.pasta.empty() || !fs::is_directory(pasta, ec)) {
            vistos_.clear();
            return;
        }
        auto marcaDe = [&](const std::string& nome) -> std::optional<Marca> {
            std::error_code e;
            const fs::path c = pasta / nome;
            const auto tamanho = fs::file_size(c, e);
            if (e) return std::nullopt;
            const auto alteracao = fs::last_write_time(c, e);
            if (e) return std::nullopt;
            return Marca{tamanho, alteracao};
        };
        for (const fs::directory_entry& entrada : fs::directory_iterator(pasta)) {
            const std::string nome = entrada.path().filename().string();
            if (!nomeArquivoNota(nome)) continue;
            std::error_code e;
            if (!entrada.is_regular_file(e)) continue;
            if (auto m = marcaDe(nome)) {
                lista.push_back(nome);
                marcas[nome] = *m;
            }
        }
        // A second look, after a short while, at what is new or has changed since the previous look (or
        // at everything, when that look is too recent to tell).
        const bool olharRecente = std::chrono::steady_clock::now() - vistosEm_ < std::chrono::milliseconds(assentarMs_);
        std::map<std::string, bool> estavel;
        bool olharDeNovo = false;
        for (const std::string& nome : lista) {
            auto v = vistos_.find(nome);
            estavel[nome] = !olharRecente && v != vistos_.end() && v->second == marcas[nome];
            olharDeNovo = olharDeNovo || !estavel[nome];
        }
        if (olharDeNovo) {
            if (dormir(assentarMs_)) return;
            for (const std::string& nome : lista) {
                if (estavel[nome]) continue;
                auto m = marcaDe(nome);
                estavel[nome] = m && *m == marcas[nome];
                if (m) marcas[nome] = *m;
            }
        }
        vistos_ = std::move(marcas);
        vistosEm_ = std::chrono::steady_clock::now();
        // Errors said about files that are gone are forgotten.
        for (auto it = errosArquivo_.begin(); it != errosArquivo_.end();)
            it = vistos_.count(it->first) ? std::next(it) : errosArquivo_.erase(it);
        for (const std::string& nome : lista) {
            if (pedidoTerminar()) return;
            if (!estavel[nome]) continue;
            try {
                if (tratarArquivo(emp, pasta, nome) != Resultado::Aguardando) errosArquivo_.erase(nome);
            } catch (const SiteFora& e) {
                // Every file waits for the site; the outage is said when it starts and when it ends.
                if (!siteFora_) logErroPassagem(e.what());
                siteFora_ = true;
                return;
            } catch (const std::exception& e) {
                // This file waits (held by the ERP, refused by the site); the others go on.
                logArquivo(nome, " Erro: Envio de dados de nota com problemas.\n\r" + nome + ": " + e.what());
            }
        }
    } catch (const std::exception& e) {
        logErroPassagem(e.what());
    }
}

}  // namespace zarn
