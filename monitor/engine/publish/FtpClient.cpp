#include "publish/FtpClient.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "net/CurlSupport.h"

namespace zarn {

namespace {

// The part of a listed name after its last "/" (some servers list "folder/name").
// The name without its folder part; a folder listed as "img/" is named "img", a "/" alone names nothing.
std::string semPasta(std::string nome) {
    while (!nome.empty() && nome.back() == '/') nome.pop_back();
    auto barra = nome.find_last_of('/');
    return barra == std::string::npos ? nome : nome.substr(barra + 1);
}

std::size_t lerArquivo(char* buffer, std::size_t size, std::size_t n, void* userdata) {
    std::size_t lidos = std::fread(buffer, 1, size * n, static_cast<std::FILE*>(userdata));
    if (lidos == 0 && std::ferror(static_cast<std::FILE*>(userdata))) return CURL_READFUNC_ABORT;
    return lidos;
}

}  // namespace

FtpClient::FtpClient() { curl::iniciar(); }

FtpClient::FtpClient(FtpConfig config) : config_(std::move(config)) { curl::iniciar(); }

FtpClient::~FtpClient() { fechar(); }

void FtpClient::fechar() noexcept {
    if (h_) curl_easy_cleanup(h_);
    h_ = nullptr;
}

void FtpClient::novaConexao() {
    fechar();
    h_ = curl_easy_init();
    if (!h_) throw ErroFtp("Cannot create an FTP session");
}

void FtpClient::conectar() {
    desconectar();
    if (config_.host.empty()) throw ErroFtp("Host is empty");
    novaConexao();
    entrar();
    conectado_ = true;
}

void FtpClient::desconectar() noexcept {
    conectado_ = false;
    if (emUso_) {
        cancelado_ = true;
        fecharDepois_ = true;
        return;
    }
    fechar();
}

void FtpClient::exigirConexao(const char* operacao) const {
    if (!conectado_) throw ErroFtp(std::string(operacao) + ": not connected");
    if (emUso_) throw ErroFtp(std::string(operacao) + ": another operation is running");
}

std::string FtpClient::url(std::string_view caminho, bool pasta) const {
    std::string u = "ftp://" + config_.host + ":" + std::to_string(config_.porta) + "/";
    std::string p(caminho);
    if (!p.empty() && p.front() == '/') {
        u += "%2F";
        p.erase(0, 1);
    }
    u += curl::codificarCaminho(p);
    if (pasta && u.back() != '/') u += '/';
    return u;
}

std::size_t FtpClient::cabecalho(char* ptr, std::size_t size, std::size_t n, void* userdata) {
    auto* self = static_cast<FtpClient*>(userdata);
    std::string linha(ptr, size * n);
    while (!linha.empty() && (linha.back() == '\n' || linha.back() == '\r')) linha.pop_back();
    // Server replies begin with three digits; the lines libcurl makes up for NOBODY requests do not.
    bool resposta = linha.size() >= 3 && std::isdigit(static_cast<unsigned char>(linha[0])) &&
                    std::isdigit(static_cast<unsigned char>(linha[1])) &&
                    std::isdigit(static_cast<unsigned char>(linha[2]));
    if (resposta) {
        self->ultimaResposta_ = linha;
        if (linha[0] >= '4') self->respostaErro_ = linha;
    }
    return size * n;
}

// Every operation starts from libcurl's defaults (the connection is kept) and sets what it needs.
void FtpClient::preparar(const std::string& endereco) {
    curl_easy_reset(h_);
    erroCurl_[0] = '\0';
    respostaErro_.clear();
    cancelado_ = false;
    curl_easy_setopt(h_, CURLOPT_URL, endereco.c_str());
    curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(h_, CURLOPT_USERNAME, config_.usuario.c_str());
    curl_easy_setopt(h_, CURLOPT_PASSWORD, config_.senha.c_str());
    curl_easy_setopt(h_, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, erroCurl_);
    // Full paths in the commands themselves: no CWD, so QUOTE commands and transfers never depend on
    // the folder a previous operation left the connection in.
    curl_easy_setopt(h_, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    if (!config_.passivo) curl_easy_setopt(h_, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(h_, CURLOPT_TRANSFERTEXT, config_.binario ? 0L : 1L);
    curl::definirLimites(h_, config_.limites());
    if (config_.tls) {
        // Every command, the password included, and every transfer encrypted; a server without TLS is refused.
        curl_easy_setopt(h_, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl::definirCa(h_, config_.ca);
    }
    curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, &FtpClient::cabecalho);
    curl_easy_setopt(h_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, curl::descartar);
}

void FtpClient::falha(const std::string& operacao, std::string_view caminho, int codigo, bool conectando) {
    std::string msg = operacao;
    if (!caminho.empty()) msg += " " + std::string(caminho);
    msg += ": ";
    msg += erroCurl_[0] ? erroCurl_ : curl_easy_strerror(static_cast<CURLcode>(codigo));
    if (!respostaErro_.empty()) msg += " (server: " + respostaErro_ + ")";
    const curl::Limites limites = config_.limites();
    msg += curl::textoTempoEsgotado(curl::limiteEsgotado(h_, static_cast<CURLcode>(codigo), limites, conectando),
                                    config_.host + ":" + std::to_string(config_.porta), limites);
    // A failed operation may leave the connection in any state: the next one starts a new connection.
    try {
        novaConexao();
    } catch (...) {
        h_ = nullptr;
    }
    throw ErroFtp(msg);
}

// A request for the login folder without a transfer: connects, logs in and stops.
void FtpClient::entrar() {
    preparar(url("", true));
    curl_easy_setopt(h_, CURLOPT_NOBODY, 1L);
    CURLcode rc = curl_easy_perform(h_);
    if (rc != CURLE_OK) falha("Connect to " + config_.host + ":" + std::to_string(config_.porta), "", rc, true);
}

std::int64_t FtpClient::tamanho(std::string_view caminho) {
    exigirConexao("Size");
    if (!h_) novaConexao();
    preparar(url(caminho, false));
    curl_easy_setopt(h_, CURLOPT_NOBODY, 1L);
    // Servers answer SIZE in binary mode only (in ASCII mode the size depends on the line ends).
    curl_easy_setopt(h_, CURLOPT_TRANSFERTEXT, 0L);
    CURLcode rc = curl_easy_perform(h_);
    if (rc == CURLE_REMOTE_FILE_NOT_FOUND) return -1;
    if (rc != CURLE_OK) falha("Size", caminho, rc);
    curl_off_t n = -1;
    curl_easy_getinfo(h_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &n);
    return n;
}

// Commands sent on their own (QUOTE), in order, on a request for the login folder that transfers nothing.
void FtpClient::comando(const std::string& operacao, std::initializer_list<std::string> linhas,
                        std::string_view caminho) {
    exigirConexao(operacao.c_str());
    // A line break would end the command and start another one.
    for (const std::string& l : linhas)
        if (l.find_first_of("\r\n") != std::string::npos)
            throw ErroFtp(operacao + ": a path may not hold a line break");
    if (!h_) novaConexao();
    preparar(url("", true));
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> lista(nullptr, curl_slist_free_all);
    for (const std::string& l : linhas) lista.reset(curl_slist_append(lista.release(), l.c_str()));
    curl_easy_setopt(h_, CURLOPT_QUOTE, lista.get());
    curl_easy_setopt(h_, CURLOPT_NOBODY, 1L);
    CURLcode rc = curl_easy_perform(h_);
    if (rc != CURLE_OK) falha(operacao, caminho, rc);
}

void FtpClient::comando(const std::string& operacao, const std::string& verbo, std::string_view caminho) {
    comando(operacao, {verbo + " " + std::string(caminho)}, caminho);
}

void FtpClient::apagar(std::string_view caminho) { comando("Delete", "DELE", caminho); }

void FtpClient::renomear(std::string_view de, std::string_view para) {
    comando("Rename", {"RNFR " + std::string(de), "RNTO " + std::string(para)}, de);
}

bool FtpClient::existePasta(std::string_view caminho) {
    try {
        comando("Change folder", "CWD", caminho);
        return true;
    } catch (const ErroFtp&) {
        // 550: no such folder (or not one); any other failure is the server's or the link's.
        if (respostaErro_.rfind("550", 0) == 0) return false;
        throw;
    }
}

void FtpClient::criarPasta(std::string_view caminho) { comando("Make folder", "MKD", caminho); }

std::vector<std::string> nomesDaListagem(std::string_view corpo) {
    std::vector<std::string> nomes;
    std::size_t ini = 0;
    while (ini < corpo.size()) {
        std::size_t fimLinha = corpo.find('\n', ini);
        if (fimLinha == std::string_view::npos) fimLinha = corpo.size();
        std::string linha(corpo.substr(ini, fimLinha - ini));
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        std::string nome = semPasta(std::move(linha));
        if (!nome.empty()) nomes.push_back(std::move(nome));
        ini = fimLinha + 1;
    }
    return nomes;
}

std::vector<std::string> FtpClient::listar(std::string_view pasta) {
    exigirConexao("List");
    if (!h_) novaConexao();
    preparar(url(pasta, true));
    std::string corpo;
    curl_easy_setopt(h_, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, curl::acumular);
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, &corpo);
    CURLcode rc = curl_easy_perform(h_);
    if (rc != CURLE_OK) falha("List", pasta, rc);
    return nomesDaListagem(corpo);
}

void FtpClient::enviar(const std::filesystem::path& local, std::string_view remoto) {
    exigirConexao("Store");
    // The file sent is the one opened: a regular file reached without a link, its size from that descriptor.
    ArquivoAberto aberto;
    std::string motivo;
    if (!abrirRegular(local, aberto, motivo))
        throw ErroFtp("Store " + std::string(remoto) + ": cannot open file \"" + local.string() + "\": " + motivo);
    const auto tamanhoLocal = static_cast<std::uintmax_t>(aberto.info.st_size);
    std::FILE* f = ::fdopen(aberto.descritor.fd(), "rb");
    if (!f) throw ErroFtp("Store " + std::string(remoto) + ": cannot open file \"" + local.string() + "\"");
    aberto.descritor.soltar();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> guarda(f, std::fclose);
    enviar(f, tamanhoLocal, remoto);
}

void FtpClient::enviar(std::FILE* f, std::uintmax_t tamanhoLocal, std::string_view remoto) {
    exigirConexao("Store");
    if (!h_) novaConexao();

    preparar(url(remoto, false));
    curl_easy_setopt(h_, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h_, CURLOPT_READFUNCTION, lerArquivo);
    curl_easy_setopt(h_, CURLOPT_READDATA, f);
    curl_easy_setopt(h_, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(tamanhoLocal));
    curl::Andamento andamento;
    andamento.cb = &progresso_;
    andamento.cancelado = &cancelado_;
    andamento.upload = true;
    curl::ligarAndamento(h_, andamento);

    emUso_ = true;
    CURLcode rc = CURLE_OK;
    try {
        andamento.comecar(static_cast<std::int64_t>(tamanhoLocal));
        rc = curl_easy_perform(h_);
    } catch (...) {
        andamento.erro = std::current_exception();
    }
    emUso_ = false;
    andamento.terminar();
    if (fecharDepois_) {
        fecharDepois_ = false;
        fechar();
        if (andamento.erro) std::rethrow_exception(andamento.erro);
        throw ErroFtp("Store " + std::string(remoto) + ": disconnected during the transfer");
    }
    if (andamento.erro) {
        try {
            novaConexao();
        } catch (...) {
            h_ = nullptr;
        }
        std::rethrow_exception(andamento.erro);
    }
    if (rc != CURLE_OK) falha("Store", remoto, rc);
}

}  // namespace zarn
