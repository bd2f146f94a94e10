// FTP client on libcurl: log in, size, delete, make folder, list names, store a file, with progress reports.
// Every failure throws ErroFtp, whose message carries the server's reply when there was one.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "net/Transferencia.h"

typedef void CURL;

namespace zarn {

struct FtpConfig {
    std::string host;
    int porta = 21;
    std::string usuario;
    std::string senha;
    bool passivo = true;      // false: active mode (PORT)
    bool binario = true;      // false: ASCII transfers
    long tempoConexaoMs = 0;  // limit for connecting and logging in; 0: none of our own (libcurl's default)
    long tempoOciosoMs = 0;   // limit for no useful progress (no reply, no byte, or a trickle); 0: none
    long tempoTotalMs = 0;    // limit for one whole operation (a command, a transfer); 0: none
    bool tls = false;         // explicit TLS (AUTH TLS) on the control and the data channel, or no session
    std::string ca;           // CA file that verifies the server's certificate; empty: the system's CAs

    LimitesTransferencia limites() const { return {tempoConexaoMs, tempoOciosoMs, tempoTotalMs}; }
};

// The names of an NLST reply's lines (CRLF or LF), without any folder part ("img/a.jpg" and "img/" give
// "a.jpg" and "img"); a line with no name left (blank, "/") gives none.
std::vector<std::string> nomesDaListagem(std::string_view corpo);

// Remote paths starting with "/" are absolute on the server; others are relative to the login folder.
class FtpClient {
public:
    FtpClient();
    explicit FtpClient(FtpConfig config);  // a second client: FtpClient outro(primeiro.config())
    ~FtpClient();                          // disconnects
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // The settings; changes take effect at the next conectar().
    FtpConfig& config() { return config_; }
    const FtpConfig& config() const { return config_; }

    // Opens the control connection and logs in (disconnecting first when connected).
    void conectar();
    // True from a successful conectar() until desconectar(). After a failed operation the client stays
    // connected: the next operation opens a fresh connection and logs in again.
    bool conectado() const { return conectado_; }
    // Closes the connection (QUIT). Never throws. Called from a progress callback, it aborts the transfer.
    void desconectar() noexcept;

    // The size the server reports (SIZE), or -1 when it reports none (missing file or folder: a 550 reply).
    std::int64_t tamanho(std::string_view caminho);
    void apagar(std::string_view caminho);      // DELE
    void criarPasta(std::string_view caminho);  // MKD
    // RNFR + RNTO: whether a file at `para` is replaced is the server's choice (some refuse).
    void renomear(std::string_view de, std::string_view para);
    // True when the server can change into `caminho` (CWD); false on its 550 reply; throws otherwise.
    bool existePasta(std::string_view caminho);
    // The names (NLST) of the folder's entries, without any folder part; empty for an empty folder.
    std::vector<std::string> listar(std::string_view pasta);
    // Stores a local file under `remoto` (STOR), replacing a remote file of that name. Reports progress.
    void enviar(const std::filesystem::path& local, std::string_view remoto);
    // The same from a stream open for reading at its start, `tamanho` bytes long (a file opened as a file of
    // the shared folders is: base/ArquivoSeguro.h); the caller closes it.
    void enviar(std::FILE* arquivo, std::uintmax_t tamanho, std::string_view remoto);

    void definirProgresso(ProgressoTransferencia p) { progresso_ = std::move(p); }
    // Makes the transfer in progress (from a callback or another thread) fail; cleared by the next operation.
    void cancelar() { cancelado_ = true; }

    // The last reply line the server sent ("" when none).
    const std::string& ultimaResposta() const { return ultimaResposta_; }

private:
    void exigirConexao(const char* operacao) const;
    void preparar(const std::string& url);
    std::string url(std::string_view caminho, bool pasta) const;
    void entrar();
    void comando(const std::string& operacao, const std::string& verbo, std::string_view caminho);
    void comando(const std::string& operacao, std::initializer_list<std::string> linhas, std::string_view caminho);
    void falha(const std::string& operacao, std::string_view caminho, int codigo, bool conectando = false);
    void novaConexao();
    void fechar() noexcept;
    static std::size_t cabecalho(char* ptr, std::size_t size, std::size_t n, void* userdata);

    FtpConfig config_;
    CURL* h_ = nullptr;
    bool conectado_ = false;
    bool emUso_ = false;
    bool fecharDepois_ = false;
    std::atomic<bool> cancelado_{false};
    ProgressoTransferencia progresso_;
    std::string ultimaResposta_;
    std::string respostaErro_;  // the last reply of the current operation with a code of 400 or more
    char erroCurl_[256] = {};
};

}  // namespace zarn
