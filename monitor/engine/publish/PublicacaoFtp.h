// The upload of the mobile database with its checksum (matriz.txt) into the company's FTP folder, the
// transfer's progress on the window and in sai.txt, and the small operations the image publishing shares.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "publish/FtpClient.h"

namespace zarn {

// "/www/ftpclientes/" + CNPJ: the company's folder on the FTP server (CNPJ used exactly as configured).
std::string pastaFtpEmpresa(const std::string& cnpj);

// The MD5 of a file's bytes as 32 upper-case hexadecimal digits. Raises ErroArquivo when it cannot be read.
std::string md5Arquivo(const std::filesystem::path& arquivo);

// matriz.txt in the program's folder, shared by both companies.
std::filesystem::path caminhoMatriz();
// Creates or empties matriz.txt and writes `texto` as its only line. Raises ErroArquivo on failure.
void gravarMatriz(const std::string& texto);

// Makes the remote folder `pasta` (absolute) level by level, each missing level with its own MKD. Throws
// ErroFtp with the server's reason when a level cannot be made.
void criarPastasFtp(FtpClient& cliente, const std::string& pasta);

// Sends `local` to `remoto` whole or not at all: to `remoto` + ".tmp" in the same folder, checked by the
// server's SIZE against the local size, then renamed over `remoto` (where the server refuses to rename over
// a file, the old one is deleted first). `antesDeSubstituir` runs after the check, before the rename.
// Throws ErroFtp with the reason; on a failure before the rename the file published before stays.
void enviarVerificado(FtpClient& cliente, const std::filesystem::path& local, const std::string& remoto,
                      const std::function<void()>& antesDeSubstituir = {});
// The same for a transfer of `tamanho` bytes that `enviar` makes to the temporary name it is given.
void enviarVerificado(FtpClient& cliente, std::uintmax_t tamanho, const std::string& remoto,
                      const std::function<void(const std::string& temporario)>& enviar,
                      const std::function<void()>& antesDeSubstituir = {});

// Sets a client up from the configuration: host pathFTP, port portaFTP, userFTP, senhaFTP, passive,
// binary, no time limit of our own.
void configurarFtp(FtpClient& cliente);

// The main window's FTP part: its client, the fields of the upload's progress and the client's events.
class TPublicacaoFtp {
public:
    TPublicacaoFtp();
    TPublicacaoFtp(const TPublicacaoFtp&) = delete;
    TPublicacaoFtp& operator=(const TPublicacaoFtp&) = delete;

    // Sends `pArq` to the company's folder, then matriz.txt with its MD5; true when both arrived. Raises
    // only when the checksum or matriz.txt cannot be produced; every later failure is logged and false.
    bool envioFtp(const std::filesystem::path& pArq, const std::string& pCnpj);
    // Why the latest envioFtp() returned false ("" after a success).
    std::string ultimoErro;

    // The client's events; they do nothing while an image publication holds its list (gListaImagens).
    void IdFTP1WorkBegin(std::int64_t esperado);
    void IdFTP1Work(std::int64_t feitos);
    void IdFTP1WorkEnd();

    FtpClient IdFTP1;                   // for the program's life; set up anew by every upload
    std::uint32_t BytesToTransfer = 0;  // size of the file about to be sent; 0 after every transfer
    std::uint32_t tempoDecorrido = 0;   // tick count of the transfer's start or its last sai.txt report
    int empFtpExport = 1;               // company whose sai.txt receives the progress reports

    // The progress bar as the upload leaves it (the window shows it through the view).
    int barraPosicao = 0;
    int barraMaximo = 100;

    // The tick count in milliseconds (tests replace it; an empty function restores the system's).
    void definirRelogio(std::function<std::uint32_t()> relogio);

private:
    std::uint32_t agora() const;
    void mostrarBarra();

    std::function<std::uint32_t()> relogio_;
};

// The program's one instance.
TPublicacaoFtp& publicacaoFtp();

}  // namespace zarn
