/*
 * Loads the monitor's settings from an INI object into a TRecConfig, writes them back, and derives
 * each company's work file path and export connection string. lerConfig reads usar_2 before the
 * second company's keys, because that flag decides whether they are read at all. Its last step
 * fills the global strings from the export folders just loaded, so those globals follow the
 * configuration only after a load. The FTP password passes through Crypt in one direction on
 * reading and in the other on writing.
 */
#include "MonitorConfig.h"

#include "Crypt.h"
#include "IniFile.h"
#include "TextUtil.h"

namespace zarn {

TRecConfig gConfig;
std::string gTmpRetaguarda1;
std::string gTmpRetaguarda2;
std::string gConnStrExport1;
std::string gConnStrExport2;
std::filesystem::path gPastaPrograma;

namespace {

constexpr const char* kConnStr1 =
    "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Extended Properties=dBase IV;"
    "Mode=Read;Initial Catalog=";
constexpr const char* kConnStr2 =
    "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Extended Properties=dBase IV;"
    "Mode=ReadWrite;Initial Catalog=";

// The error_code overload makes a path that cannot be examined count as absent instead of raising.
bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool pastaExiste(const std::string& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}

// Changes each output only when its condition holds, so an earlier value survives a missing work
// file or folder. With path_export "C:\exp" and the suffix for company 1, conn ends in "Initial
// Catalog=C:\exp; OLE DB SERVICES = -1".
void derivar(const TRecEmp& emp, std::string& tmp, std::string& conn, const char* prefixo, const char* sufixo) {
    if (!emp.path_export.empty()) {
        auto work = std::filesystem::path(emp.path_export) / "tmp_retaguarda.db";
        if (existe(work)) tmp = work.string();
    }
    if (pastaExiste(emp.path_export)) conn = prefixo + emp.path_export + sufixo;
}

}  // namespace

// The comparison is case-sensitive after trimming: " S " switches the second company on, an empty
// text leaves it off.
bool TRecConfig::empresa2EmUso() const { return trim(usarEmp2) == "S"; }
bool TRecConfig::ftpEmUso() const { return usaFTP == "S"; }
bool TRecConfig::ftpComTls() const { return trim(ftpTLS) == "S"; }

// While gPastaPrograma is empty this is the bare relative name, resolved against the current
// directory.
std::filesystem::path caminhoMonitorIni() { return gPastaPrograma / "monitor.ini"; }

// Reverses what derivar builds: "...Initial Catalog=C:\exp; OLE DB SERVICES = -1" gives "C:\exp".
// Without that suffix, as for company 2, everything after the key is the folder; without the key
// the result is empty. The texts searched here must stay in step with the constants above and the
// suffix lerConfig passes.
std::string pastaDaConnStr(const std::string& connStr) {
    static constexpr std::string_view chave = "Initial Catalog=";
    size_t p = connStr.find(chave);
    if (p == std::string::npos) return {};
    std::string resto = connStr.substr(p + chave.size());
    if (size_t fim = resto.find("; OLE DB SERVICES"); fim != std::string::npos) resto.resize(fim);
    return resto;
}

// Empties only the four folders; the other settings and the strings already derived from the
// folders stay as they are.
void limparPastas(TRecConfig& cfg) {
    cfg.emp1.path_import.clear();
    cfg.emp1.path_export.clear();
    cfg.emp2.path_import.clear();
    cfg.emp2.path_export.clear();
}

// Returns the check interval in milliseconds, or 0 when the invoice system is off.
int lerConfig(const IniFile& ini, TRecConfig& cfg) {
    cfg.emp1.path_import = ini.readString("DADOS", "path_import");
    cfg.emp1.path_export = ini.readString("DADOS", "path_export");
    cfg.emp1.cnpj = ini.readString("DADOS", "cnpj1");
    cfg.emp1.produtos = ini.readString("ATUALIZACAO", "produtos");
    cfg.emp1.clientes = ini.readString("ATUALIZACAO", "clientes");
    cfg.emp1.usuarios = ini.readString("ATUALIZACAO", "usuarios");
    cfg.emp1.importacao = ini.readString("ATUALIZACAO", "importacao");
    cfg.usarEmp2 = ini.readString("CONFIG", "usar_2");

    // When company 2 is off, its fields keep whatever cfg held before the call.
    if (cfg.empresa2EmUso()) {
        cfg.emp2.path_import = ini.readString("DADOS2", "path_import2");
        cfg.emp2.path_export = ini.readString("DADOS2", "path_export2");
        cfg.emp2.cnpj = ini.readString("DADOS", "cnpj2");
        cfg.emp2.produtos = ini.readString("ATUALIZACAO2", "produtos2");
        cfg.emp2.clientes = ini.readString("ATUALIZACAO2", "clientes2");
        cfg.emp2.usuarios = ini.readString("ATUALIZACAO2", "usuarios2");
        cfg.emp2.importacao = ini.readString("ATUALIZACAO2", "importacao2");
    }

    cfg.exibeMensagem = ini.readBool("CONFIG", "exibeMensagem", false);
    cfg.apenasUm = ini.readBool("CONFIG", "apenasUm", false);
    cfg.usaNotaFiscal = ini.readBool("CONFIG", "usaNotaFiscal", false);
    cfg.usaSistemaSite = ini.readBool("CONFIG", "sistemaSiteZarn", false);
    cfg.tempoVerific = ini.readString("CONFIG", "tempoVerific", "60");
    cfg.usaFTP = ini.readString("CONFIG", "usaFTP");
    cfg.pathFTP = ini.readString("CONFIG", "pathFTP");
    cfg.userFTP = ini.readString("CONFIG", "userFTP");
    cfg.senhaFTP = ini.readString("CONFIG", "senhaFTP");
    // A blank password skips Crypt and stays as read.
    if (!trim(cfg.senhaFTP).empty()) cfg.senhaFTP = Crypt("D", trim(cfg.senhaFTP));
    std::string porta = ini.readString("CONFIG", "portaFTP");
    // A blank port means 21, the standard FTP control port.
    cfg.portaFTP = trim(porta).empty() ? 21 : static_cast<int>(paraInteiro(porta));
    cfg.urlSite = ini.readString("CONFIG", "urlSite");
    cfg.siteCA = trim(ini.readString("CONFIG", "siteCA"));
    cfg.ftpTLS = ini.readString("CONFIG", "ftpTLS", "N");
    cfg.ftpCA = trim(ini.readString("CONFIG", "ftpCA"));
    cfg.limites = lerLimitesRede(ini, "CONFIG");

    int intervalo = 0;
    if (cfg.usaNotaFiscal) {
        // The replacement goes into cfg itself, so a later gravarConfig stores it too. "60" then
        // gives 60 * 1000 = 60000.
        if (trim(cfg.tempoVerific).empty()) cfg.tempoVerific = "60";
        intervalo = static_cast<int>(paraInteiro(cfg.tempoVerific) * 1000);
    }

    // Must follow the reading of path_export and usar_2, since both decide what is derived.
    derivar(cfg.emp1, gTmpRetaguarda1, gConnStrExport1, kConnStr1, "; OLE DB SERVICES = -1");
    if (cfg.empresa2EmUso()) derivar(cfg.emp2, gTmpRetaguarda2, gConnStrExport2, kConnStr2, "");
    return intervalo;
}

// Keys not written here, such as usar_2, portaFTP, urlSite and siteCA, are left to the INI object
// as they stand, and so are company 2's keys while it is off.
void gravarConfig(const TRecConfig& cfg, IniFile& ini) {
    ini.writeString("DADOS", "path_import", cfg.emp1.path_import);
    ini.writeString("DADOS", "path_export", cfg.emp1.path_export);
    ini.writeString("DADOS", "cnpj1", cfg.emp1.cnpj);
    ini.writeString("ATUALIZACAO", "produtos", cfg.emp1.produtos);
    ini.writeString("ATUALIZACAO", "clientes", cfg.emp1.clientes);
    ini.writeString("ATUALIZACAO", "usuarios", cfg.emp1.usuarios);
    ini.writeString("ATUALIZACAO", "importacao", cfg.emp1.importacao);
    if (cfg.empresa2EmUso()) {
        ini.writeString("DADOS2", "path_import2", cfg.emp2.path_import);
        ini.writeString("DADOS2", "path_export2", cfg.emp2.path_export);
        ini.writeString("DADOS", "cnpj2", cfg.emp2.cnpj);
        ini.writeString("ATUALIZACAO2", "produtos2", cfg.emp2.produtos);
        ini.writeString("ATUALIZACAO2", "clientes2", cfg.emp2.clientes);
        ini.writeString("ATUALIZACAO2", "usuarios2", cfg.emp2.usuarios);
        ini.writeString("ATUALIZACAO2", "importacao2", cfg.emp2.importacao);
    }
    ini.writeBool("CONFIG", "exibeMensagem", cfg.exibeMensagem);
    ini.writeBool("CONFIG", "apenasUm", cfg.apenasUm);
    ini.writeBool("CONFIG", "usaNotaFiscal", cfg.usaNotaFiscal);
    ini.writeString("CONFIG", "tempoVerific", cfg.tempoVerific);
    ini.writeString("CONFIG", "usaFTP", cfg.usaFTP);
    ini.writeString("CONFIG", "pathFTP", cfg.pathFTP);
    ini.writeString("CONFIG", "userFTP", cfg.userFTP);
    ini.writeString("CONFIG", "senhaFTP", Crypt("C", cfg.senhaFTP));
    // Normalises the flag: " S " is stored as "S", anything else that is not "S" as "N".
    ini.writeString("CONFIG", "ftpTLS", cfg.ftpComTls() ? "S" : "N");
    ini.writeString("CONFIG", "ftpCA", cfg.ftpCA);
}

}  // namespace zarn

