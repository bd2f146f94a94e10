#include "base/LogFiles.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>

#include "base/ArquivoDuravel.h"
#include "base/CodePage.h"
#include "base/Errors.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {

std::mutex gLogMutex;
std::mutex gSaiMutex;  // one writer of a sai.txt at a time: the status written last is the one that stays
std::filesystem::path gPastaLog;
// Guarded by gLogMutex.
std::uintmax_t gBytesMaxLog = 10u * 1024 * 1024;
int gArquivosLog = 5;
bool gFalhaRotacaoDita = false;  // a failed rotation is told once in the log, not on every line
std::atomic<bool> gEcoConsole{false};
std::atomic<std::uint64_t> gErrosInformados{0};
std::mutex gConsoleMutex;  // one line of standard error at a time, never two mixed

bool comeca(std::string_view texto, std::string_view prefixo) { return texto.substr(0, prefixo.size()) == prefixo; }

// Under systemd the standard error goes to the journal, which reads a priority in front of each line.
bool noJornal() {
    for (const char* nome : {"JOURNAL_STREAM", "INVOCATION_ID"}) {
        const char* v = std::getenv(nome);
        if (v && *v) return true;
    }
    return false;
}

// Writes `conteudo` as the whole file, creating it or emptying it first.
void escreverArquivo(const std::filesystem::path& caminho, std::string_view conteudo, std::ios::openmode modo) {
    std::ofstream out(caminho, std::ios::binary | modo);
    if (!out) throw ErroArquivo("Não foi possível abrir o arquivo \"" + caminho.string() + "\"");
    out.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    out.close();
    if (!out) throw ErroArquivo("Não foi possível gravar o arquivo \"" + caminho.string() + "\"");
}

std::filesystem::path nomeLog(int k) {
    return gPastaLog / (k == 0 ? std::string("log.txt") : "log." + std::to_string(k) + ".txt");
}

// Shifts log.txt and its copies up by one, the copies from gArquivosLog on removed. Called with gLogMutex held.
// A file that cannot be renamed is left where it is and the log goes on growing: a log line is never
// lost for the sake of the rotation.
void rotacionarLog() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The copy past the number kept, and those a larger number kept before.
    for (int k = gArquivosLog; !ec && fs::exists(nomeLog(k), ec); ++k) fs::remove(nomeLog(k), ec);
    for (int k = gArquivosLog; k >= 1 && !ec; --k) {
        if (fs::exists(nomeLog(k - 1), ec)) fs::rename(nomeLog(k - 1), nomeLog(k), ec);
    }
    if (ec) {
        if (!gFalhaRotacaoDita) {
            gFalhaRotacaoDita = true;
            std::string aviso = agoraTexto() + " Erro: log.txt não pôde ser renovado: " + ec.message() + "\r\n";
            escreverArquivo(nomeLog(0), aviso, std::ios::app);
        }
        return;
    }
    gFalhaRotacaoDita = false;
}

// Rotates when `linha` would take log.txt past the size. Called with gLogMutex held.
void rotacionarSePreciso(std::size_t linha) {
    if (gBytesMaxLog == 0) return;
    std::error_code ec;
    const std::uintmax_t tamanho = std::filesystem::file_size(nomeLog(0), ec);
    if (ec || tamanho == 0 || tamanho + linha <= gBytesMaxLog) return;
    rotacionarLog();
}

// A log entry as one line: a CR or LF inside it (a message, a name or a value taken from outside) is
// written as the visible text "\r" or "\n", so that no text can end a line or begin a dated one.
std::string umaLinha(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (char c : texto) {
        if (c == '\r')
            r += "\\r";
        else if (c == '\n')
            r += "\\n";
        else
            r += c;
    }
    return r;
}

// The contents of sai.txt for a kind and a message; nothing for an unknown kind.
std::optional<std::string> conteudoSai(std::string_view tipo, std::string_view mensagem) {
    const std::string kind = trim(tipo);
    if (iequals(kind, "ERRO")) {
        std::string conteudo = "erro\r\n";
        if (!trim(mensagem).empty()) conteudo += std::string(mensagem) + "\r\n";
        return conteudo;
    }
    if (iequals(kind, "OK")) return std::string("ok\r\n");
    if (iequals(kind, "INFO")) return std::string(mensagem) + "\r\n";
    return std::nullopt;
}

}  // namespace

void definirRotacaoLog(std::uintmax_t bytesMax, int arquivos) {
    std::lock_guard lock(gLogMutex);
    gBytesMaxLog = bytesMax;
    gArquivosLog = arquivos < 0 ? 0 : arquivos;
}

std::filesystem::path caminhoLogAntigo(int k) {
    std::lock_guard lock(gLogMutex);
    return nomeLog(k);
}

void definirPastaLog(const std::filesystem::path& pasta) {
    std::lock_guard lock(gLogMutex);
    gPastaLog = pasta;
}

std::filesystem::path caminhoLog() {
    std::lock_guard lock(gLogMutex);
    return gPastaLog / "log.txt";
}

Gravidade gravidadeLog(std::string_view entrada) {
    while (!entrada.empty() && entrada.front() == ' ') entrada.remove_prefix(1);
    for (std::string_view p : {"ERRO", "Erro", "MSG_ERRO", "Mensagem de erro", "Exception-"})
        if (comeca(entrada, p)) return Gravidade::Erro;
    for (std::string_view p : {"AVISO", "Aviso"})
        if (comeca(entrada, p)) return Gravidade::Aviso;
    return Gravidade::Nenhuma;
}

void definirEcoConsole(bool ligado) { gEcoConsole = ligado; }

std::string textoParaPessoa(std::string_view texto) {
    // "ErroArquivo-", "Erro-", "Exception-" in front of a message; "atualizarAll() -> " and the like.
    static const std::regex classe(R"(\b(?:Erro[A-Za-z]*|Exception)-(?=\S))");
    static const std::regex funcao(R"(\b[A-Za-z_][A-Za-z_0-9]*\(\) -> )");
    std::string r = std::regex_replace(std::string(texto), classe, "");
    return std::regex_replace(r, funcao, "");
}

void consoleErro(Gravidade g, std::string_view texto) {
    std::string linha = umaLinha(textoParaPessoa(texto));
    while (!linha.empty() && linha.front() == ' ') linha.erase(0, 1);
    if (noJornal()) linha = (g == Gravidade::Erro ? "<3>" : g == Gravidade::Aviso ? "<4>" : "<6>") + linha;
    linha += '\n';
    std::lock_guard lock(gConsoleMutex);
    std::fwrite(linha.data(), 1, linha.size(), stderr);
    std::fflush(stderr);
}

namespace {

// `entrada` is the entry's text (its date, if any, is in `data`).
void escreverEntrada(std::string_view data, std::string_view entrada) {
    std::string linha = std::string(data) + umaLinha(entrada);
    linha += "\r\n";
    if (gEcoConsole)
        if (const Gravidade g = gravidadeLog(entrada); g != Gravidade::Nenhuma) consoleErro(g, entrada);
    std::lock_guard lock(gLogMutex);
    rotacionarSePreciso(linha.size());
    escreverArquivo(nomeLog(0), linha, std::ios::app);
}

}  // namespace

void gravarLog(std::string_view texto, bool gravar) {
    if (!gravar) return;
    escreverEntrada({}, texto);
}

void gravarLogData(std::string_view texto, bool gravar) {
    if (!gravar) return;
    escreverEntrada(agoraTexto(), texto);
}

void gravarSaiArquivo(const std::filesystem::path& sai, std::string_view tipo, std::string_view mensagem) {
    const std::optional<std::string> conteudo = conteudoSai(tipo, mensagem);
    if (!conteudo) return;
    if (iequals(trim(tipo), "ERRO")) ++gErrosInformados;
    // The ERP reads the file at any moment: it sees the previous status or the new one, never a cut file.
    std::lock_guard lock(gSaiMutex);
    escreverArquivoDuravel(sai, deUtf8(*conteudo, gConfig.codepageDbf));
}

std::uint64_t errosInformados() { return gErrosInformados; }

std::filesystem::path caminhoSai(int empresa) {
    const TRecEmp& emp = empresa == 2 ? gConfig.emp2 : gConfig.emp1;
    return std::filesystem::path(emp.path_export) / "sai.txt";
}

void gravarSai(std::string_view tipo, std::string_view mensagem, std::string_view empresa) {
    if (empresa != "1" && empresa != "2") return;
    gravarSaiArquivo(caminhoSai(empresa == "1" ? 1 : 2), tipo, mensagem);
}

void gravarSai(std::string_view tipo, std::string_view mensagem, int empresa) {
    gravarSai(tipo, mensagem, std::to_string(empresa));
}

}  // namespace zarn
