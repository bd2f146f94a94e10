#include "publish/CopiaBanco.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>

#include "base/ArquivoDuravel.h"
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "db/SqliteDb.h"
#include "db/SqliteNaoConfiavel.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

// A journal beside `banco` that a crash left is rolled back into it by opening it, so that its bytes are
// the database's state before they are copied.
void desfazerJournalPendente(const fs::path& banco) {
    fs::path journal = banco;
    journal += "-journal";
    std::error_code ec;
    if (!fs::exists(journal, ec) || fs::file_size(journal, ec) == 0) return;
    SqliteDb db(banco, SqliteDb::Modo::LeituraEscrita);
    protegerConexao(db);  // a file of the shared folder: its schema runs nothing while it is opened
    db.executar("SELECT count(*) FROM sqlite_master");
}

// One record: the identity of a file, as fstat or lstat tells it.
struct Identidade {
    unsigned long long dispositivo = 0, inode = 0, tamanho = 0;
    long long modificacao = 0, mudanca = 0;  // nanoseconds since the epoch
    bool operator==(const Identidade&) const = default;
};

long long ns(const struct timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; }

Identidade identidade(const struct stat& st) {
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<unsigned long long>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// The records by absolute path; bancos.ini holds one line "dev ino size mtime ctime path" per file.
using Registros = std::map<std::string, Identidade>;
std::mutex gRegistros;

Registros lerRegistros() {
    Registros r;
    const fs::path arquivo = caminhoBancosProprios();
    std::error_code ec;
    if (arquivo.empty() || !fs::exists(fs::symlink_status(arquivo, ec))) return r;
    std::istringstream in(lerArquivoRegular(arquivo, 1 << 20));
    for (std::string linha; std::getline(in, linha);) {
        std::istringstream l(linha);
        Identidade id;
        std::string caminho;
        if (!(l >> id.dispositivo >> id.inode >> id.tamanho >> id.modificacao >> id.mudanca)) continue;
        l.get();
        std::getline(l, caminho);
        if (!caminho.empty()) r[caminho] = id;
    }
    return r;
}

void gravarRegistros(const Registros& r) {
    std::string texto;
    for (const auto& [caminho, id] : r)
        texto += std::to_string(id.dispositivo) + " " + std::to_string(id.inode) + " " + std::to_string(id.tamanho) +
                 " " + std::to_string(id.modificacao) + " " + std::to_string(id.mudanca) + " " + caminho + "\n";
    escreverArquivoDuravel(caminhoBancosProprios(), texto);
}

std::string chave(const fs::path& arquivo) { return fs::absolute(arquivo).lexically_normal().string(); }

void logar(const std::string& texto) {
    try {
        gravarLogData(texto);
    } catch (const std::exception&) {
        // log.txt cannot be written: the file is then checked in full next time.
    }
}

// Changes `r` as `mudar` says and writes it back; logged when the file cannot be read or written.
template <typename F>
void alterarRegistros(F&& mudar) {
    if (caminhoBancosProprios().empty()) return;
    std::lock_guard trava(gRegistros);
    try {
        Registros r = lerRegistros();
        if (mudar(r)) gravarRegistros(r);
    } catch (const std::exception& e) {
        logar(" ERRO: Registro dos bancos conferidos (" + caminhoBancosProprios().string() + "): " + e.what());
    }
}

std::optional<Identidade> identidadeNoDisco(const fs::path& arquivo) {
    struct stat st {};
    if (::lstat(arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identidade(st);
}

// The schema of a copy just made, checked without reading its pages: only plain tables and their indexes.
bool esquemaSimples(const fs::path& arquivo) {
    try {
        SqliteDb db(arquivo, SqliteDb::Modo::Leitura);
        protegerConexao(db);
        exigirEsquemaSimples(db);
        return db.valorTexto("SELECT count(*) FROM sqlite_master").value_or("0") != "0";
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

fs::path caminhoBancosProprios() { return gPastaPrograma.empty() ? fs::path() : gPastaPrograma / "bancos.ini"; }

bool identidadeRegistrada(const fs::path& arquivo, const struct stat& info) {
    if (caminhoBancosProprios().empty()) return false;
    std::lock_guard trava(gRegistros);
    try {
        const Registros r = lerRegistros();
        const auto it = r.find(chave(arquivo));
        return it != r.end() && it->second == identidade(info);
    } catch (const std::exception&) {
        return false;
    }
}

bool bancoProprio(const fs::path& arquivo) {
    std::error_code ec;
    for (const char* lado : {"-journal", "-wal"})
        if (fs::exists(fs::symlink_status(fs::path(arquivo.string() + lado), ec))) return false;
    struct stat st {};
    if (::lstat(arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return identidadeRegistrada(arquivo, st);
}

void registrarBancoProprio(const std::vector<fs::path>& arquivos, const struct stat& info) {
    alterarRegistros([&](Registros& r) {
        for (const fs::path& a : arquivos) {
            const std::string c = chave(a);
            if (c.find('\n') != std::string::npos) continue;
            r[c] = identidade(info);
        }
        return true;
    });
}

void copiarBancoInteiro(const fs::path& origem, const fs::path& destino) {
    desfazerJournalPendente(origem);
    // The other recorded names of the file about to be replaced (an old copy made by a link to it): the
    // replacement takes a name away from that file, which moves its change time.
    std::vector<std::pair<fs::path, Identidade>> vinculados;
    if (const auto antes = identidadeNoDisco(destino); antes && !caminhoBancosProprios().empty()) {
        std::lock_guard trava(gRegistros);
        try {
            for (const auto& [caminho, id] : lerRegistros()) {
                if (caminho == chave(destino) || id.inode != antes->inode || id.dispositivo != antes->dispositivo)
                    continue;
                if (identidadeNoDisco(caminho) == id) vinculados.emplace_back(caminho, id);
            }
        } catch (const std::exception&) {
            vinculados.clear();  // they are checked in full next time
        }
    }
    // The source is read without following a link; the copy is made at a fresh temporary name of our own
    // (mode from the umask) and renamed over the final name, so a link standing there is replaced.
    ArquivoNovo para(destino);
    copiarConteudo(origem, para);
    para.fechar();
    const bool simples = esquemaSimples(para.caminho());
    para.publicar();
    alterarRegistros([&](Registros& r) {
        if (simples && para.publicado().st_ino != 0)
            r[chave(destino)] = identidade(para.publicado());
        else
            r.erase(chave(destino));
        // The same file, its bytes and times untouched, with one name fewer: recorded again.
        for (const auto& [caminho, id] : vinculados) {
            const std::optional<Identidade> agora = identidadeNoDisco(caminho);
            if (agora && agora->inode == id.inode && agora->dispositivo == id.dispositivo &&
                agora->tamanho == id.tamanho && agora->modificacao == id.modificacao)
                r[caminho] = *agora;
        }
        return true;
    });
}

void removerCopiasCortadas(const fs::path& pasta) {
    for (const char* nome : {"retaguarda.db", "retaguarda.db.old", "tmp_retaguarda.db"}) {
        const int removidas = removerTemporariosDeixados(pasta / nome);
        if (removidas == 0) continue;
        try {
            gravarLogData(" Cópia interrompida removida: " + std::to_string(removidas) + " temporário(s) de " +
                          (pasta / nome).string());
        } catch (const std::exception&) {
            // log.txt cannot be written: the removal stands.
        }
    }
}

namespace {
std::atomic<int> gConferenciasCompletas{0};
}

int conferenciasCompletas() { return gConferenciasCompletas.load(); }

std::string conferirBanco(const fs::path& arquivo) {
    if (bancoProprio(arquivo)) return "";
    ++gConferenciasCompletas;
    struct stat antes {};
    {
        ArquivoAberto aberto;
        std::string motivo;
        if (!abrirRegular(arquivo, aberto, motivo)) return motivo;
        antes = aberto.info;
    }
    std::string defeito = defeitoDoBanco(arquivo);
    if (!defeito.empty()) return defeito;
    // Recorded only when the file checked is the one found before the check, untouched by it.
    ArquivoAberto depois;
    std::string motivo;
    if (abrirRegular(arquivo, depois, motivo) && identidade(depois.info) == identidade(antes)) {
        std::error_code ec;
        bool lado = false;
        for (const char* s : {"-journal", "-wal"})
            lado = lado || fs::exists(fs::symlink_status(fs::path(arquivo.string() + s), ec));
        if (!lado) registrarBancoProprio({arquivo}, depois.info);
    }
    return "";
}

std::string defeitoDoBanco(const fs::path& arquivo) {
    {
        ArquivoAberto aberto;
        std::string motivo;
        if (!abrirRegular(arquivo, aberto, motivo)) return motivo;
    }
    try {
        SqliteDb db = abrirNaoConfiavel(arquivo);
        exigirEsquemaSimples(db);
        // A database with no tables holds none of the tables a copy must have.
        if (db.valorTexto("SELECT count(*) FROM sqlite_master").value_or("0") == "0") return "no tables (empty file)";
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace zarn
