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

// True when `pasta` can be listed with at least one line, over a second connection made with the
// settings of `cliente` (closed before the answer returns); false otherwise, errors included.
bool existeDiretorioFtp(const std::string& pasta, const FtpClient& cliente);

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

// The company (1 or 2) whose export folder is `pasta`; 1 when it is neither's.
int empresaDaPasta(const std::filesystem::path& pasta);

}  // namespace zarn
