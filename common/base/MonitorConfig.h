// The monitor's configuration: the records TRecEmp/TRecConfig, the one instance gConfig, the values derived
// from it, and their load from and save to monitor.ini (without the window effects, which the engine adds).
#pragma once
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "base/CodePage.h"

#include "base/IniFile.h"
#include "base/ParametrosRede.h"

namespace zarn {

class IniFile;

struct TRecEmp {
    std::string path_import;
    std::string path_export;
    std::string cnpj;
    std::string produtos;
    std::string clientes;
    std::string usuarios;
    std::string importacao;
};

// The default of tamanhoMaxListaImg, in MB, and its range. The list of 300,000 images takes 19 MB with the
// sample tables' names, 47 MB with names and paths of 60 characters.
constexpr int kTamanhoMaxListaImgPadrao = 128;
constexpr int kTamanhoMaxListaImgMaximo = 4096;

struct TRecConfig {
    TRecEmp emp1;
    TRecEmp emp2;
    std::string usarEmp2;
    bool exibeMensagem = false;
    bool apenasUm = false;
    bool usaNotaFiscal = false;
    bool usaSistemaSite = false;
    std::string tempoVerific = "60";
    std::string usaFTP;
    std::string pathFTP;
    std::string userFTP;
    std::string senhaFTP;  // plain in memory, scrambled in the file
    int portaFTP = 21;     // CONFIG/portaFTP, 21 when absent
    std::string urlSite;   // CONFIG/urlSite: the site's web address, e.g. http://host:port or https://host
    std::string siteCA;    // CONFIG/siteCA: CA file that verifies an https urlSite; empty: the system's CAs
    std::string ftpTLS;    // CONFIG/ftpTLS: "S" for explicit TLS on the FTP uploads (data channel protected)
    std::string ftpCA;     // CONFIG/ftpCA: CA file that verifies the FTP server; empty: the system's CAs
    LimitesRede limites;   // CONFIG/tempoConexao, tempoOcioso, tempoTotal, tempoBanco (ParametrosRede.h)
    // CONFIG/tamanhoMaxListaImg: MB past which the site's listaImg.txt is refused (image publishing).
    int tamanhoMaxListaImg = kTamanhoMaxListaImgPadrao;
    // CONFIG/codepageDbf: the code page the ERP writes in: its DBF tables without a language byte, sai.txt.
    CodePage codepageDbf = CodePage::Cp1252;
    int tamanhoMaxLog = 10;  // CONFIG/tamanhoMaxLog: MB past which log.txt starts anew as log.1.txt
    int arquivosLog = 5;     // CONFIG/arquivosLog: old logs kept (log.1.txt ... log.N.txt)

    bool empresa2EmUso() const;  // usarEmp2, trimmed, is "S"
    bool ftpEmUso() const;       // usaFTP is exactly "S"
    bool ftpComTls() const;      // ftpTLS, trimmed, is "S"
    const TRecEmp& emp(int numero) const { return numero == 2 ? emp2 : emp1; }
    TRecEmp& emp(int numero) { return numero == 2 ? emp2 : emp1; }
};

extern TRecConfig gConfig;

// Derived values; each keeps its previous value when its file or folder is missing at load time.
extern std::string gTmpRetaguarda1;
extern std::string gTmpRetaguarda2;
extern std::string gConnStrExport1;
extern std::string gConnStrExport2;

// The folder that plays the role of the program's folder (monitor.ini, log.txt, matriz.txt).
extern std::filesystem::path gPastaPrograma;
std::filesystem::path caminhoMonitorIni();

// monitor.ini read whole for a load. Throws ErroArquivo, with a text that names the file and the problem
// for a person, when it is not a text file that can be read: a folder, a file without read permission,
// one that holds NUL bytes. A file that does not exist reads as empty (check for it first).
IniFile lerMonitorIni();
// What keeps the settings from being used, for a person: monitor.ini missing, unreadable, or holding a
// value that cannot be converted. "" when they can be loaded. Loads nothing into gConfig.
std::string problemaMonitorIni();
// An error of lerMonitorIni or lerConfig told for a person (the file named, no class name).
std::string textoErroMonitorIni(const std::exception& e);

// The folder named by "Initial Catalog=" in a derived connection string ("" when absent).
std::string pastaDaConnStr(const std::string& connStr);

// Range of tempoVerific in seconds; a value outside it is brought to the nearer end.
constexpr long long kTempoVerificMin = 1;
constexpr long long kTempoVerificMax = 86400;

// Reads the configuration from `ini` into `cfg`, with the values derived from it (the caller has cleared the
// folders and checked that the file exists). Throws (ErroConversao for a tempoVerific that is not a whole number with the invoice system on)
// on a value that cannot be converted. Returns the import timer interval in ms when the invoice system is
// on, or 0 to keep the current one.
// A value that is written wrongly but has a sensible replacement (a Boolean other than 1/0, a tempoVerific
// out of range, an unknown code page) is replaced, and a log line that names the key, the value read and
// the value used is added to `avisos` when given.
int lerConfig(const IniFile& ini, TRecConfig& cfg, std::vector<std::string>* avisos = nullptr);

// Clears the four folder fields (the first thing a load does).
void limparPastas(TRecConfig& cfg);

// Writes cfg into `ini` as the save does (usar_2 and sistemaSiteZarn are not written; company 2's keys
// only when it is in use; senhaFTP scrambled; ftpTLS and ftpCA with the FTP settings; the time limits,
// tamanhoMaxListaImg and siteCA are installation keys, left as the file has them). Does not save the file.
void gravarConfig(const TRecConfig& cfg, IniFile& ini);

}  // namespace zarn
