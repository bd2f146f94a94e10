/*
 * Loads monitor.ini into a TRecConfig and writes one back, deriving the working database paths and
 * connection strings on the way. lerMonitorIni turns the file into an IniFile, lerConfig fills the
 * record from it through the small ler helpers, and gravarConfig puts the settings back into an
 * IniFile without saving it. Values with a usable replacement are corrected and reported through
 * Avisos, while the others throw. The derived strings go to the globals below, whichever record is
 * being filled, and a load leaves them alone when their file or folder is missing. gPastaPrograma
 * has to be set before the file is read.
 */
#include "base/MonitorConfig.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>

#include "base/Crypt.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"

namespace zarn {

TRecConfig gConfig;
std::string gTmpRetaguarda1;
std::string gTmpRetaguarda2;
std::string gConnStrExport1;
std::string gConnStrExport2;
// While this is empty, caminhoMonitorIni gives the relative path "monitor.ini", which resolves
// against the current folder.
std::filesystem::path gPastaPrograma;

namespace {

// Initial Catalog has to stay the last key: derivar appends the folder directly after it, and
// pastaDaConnStr finds the folder by that same text.
constexpr const char* kConnStr1 =
    "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Extended Properties=dBase IV;"
    "Mode=Read;Initial Catalog=";
// Company 2's prefix differs from company 1's only in Mode, ReadWrite instead of Read.
constexpr const char* kConnStr2 =
    "Provider=MSDASQL.1;Persist Security Info=False;Data Source=dBASE Files;Extended Properties=dBase IV;"
    "Mode=ReadWrite;Initial Catalog=";

// The error_code overload keeps a failed lookup, such as a folder without access, from throwing;
// it counts as "does not exist".
bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

bool pastaExiste(const std::string& p) {
    std::error_code ec;
    return !p.empty() && std::filesystem::is_directory(p, ec);
}

// One key of a company's block in monitor.ini and the field it fills.
struct ChaveEmpresa {
    std::string secao;
    std::string chave;
    // A pointer to member, so that one table drives both lerEmpresa and gravarEmpresa. A key added
    // to the table is then read and written under the same name.
    std::string TRecEmp::*campo;
};

// Company n's block, in the order it is written. Company 1's sections and keys have no number, company 2's
// end in "2"; both CNPJs sit in DADOS, as cnpj1 and cnpj2.
std::vector<ChaveEmpresa> chavesEmpresa(int n) {
    const std::string s = n == 1 ? "" : std::to_string(n);
    const std::string dados = "DADOS" + s, atualizacao = "ATUALIZACAO" + s;
    return {
        {dados, "path_import" + s, &TRecEmp::path_import},     {dados, "path_export" + s, &TRecEmp::path_export},
        {"DADOS", "cnpj" + std::to_string(n), &TRecEmp::cnpj}, {atualizacao, "produtos" + s, &TRecEmp::produtos},
        {atualizacao, "clientes" + s, &TRecEmp::clientes},     {atualizacao, "usuarios" + s, &TRecEmp::usuarios},
        {atualizacao, "importacao" + s, &TRecEmp::importacao},
    };
}

void lerEmpresa(const IniFile& ini, int n, TRecEmp& emp) {
    for (const ChaveEmpresa& c : chavesEmpresa(n)) emp.*c.campo = ini.readString(c.secao, c.chave);
}

void gravarEmpresa(const TRecEmp& emp, int n, IniFile& ini) {
    for (const ChaveEmpresa& c : chavesEmpresa(n)) ini.writeString(c.secao, c.chave, emp.*c.campo);
}

// The two results are independent: tmp needs tmp_retaguarda.db inside the export folder, conn
// needs only the folder itself. With the folder present but no database in it, conn is renewed and
// tmp keeps the path of an earlier load.
void derivar(const TRecEmp& emp, std::string& tmp, std::string& conn, const char* prefixo, const char* sufixo) {
    if (!emp.path_export.empty()) {
        auto work = std::filesystem::path(emp.path_export) / "tmp_retaguarda.db";
        if (existe(work)) tmp = work.string();
    }
    if (pastaExiste(emp.path_export)) conn = prefixo + emp.path_export + sufixo;
}

// The load's record of values replaced because they were written wrongly.
class Avisos {
public:
    // The list is borrowed, so it must outlive this object. A null list is allowed and drops the
    // warnings; the replacements still take place.
    explicit Avisos(std::vector<std::string>* lista) : lista_(lista) {}
    void valorInvalido(std::string_view chave, std::string_view lido, std::string_view usado) {
        if (!lista_) return;
        lista_->push_back(" Erro: valor inválido em monitor.ini, CONFIG/" + std::string(chave) + ": lido \"" +
                          std::string(lido) + "\", usado \"" + std::string(usado) + "\"");
    }

private:
    std::vector<std::string>* lista_;
};

// A Boolean of CONFIG: 1/0 (or true/false); anything else gives the default and is told.
bool lerBooleano(const IniFile& ini, std::string_view chave, bool padrao, Avisos& avisos) {
    // Read as raw text first, because readBool alone cannot tell a missing key from a badly
    // written one. Missing or blank gives the default without a warning.
    auto texto = ini.value("CONFIG", chave);
    if (!texto || trim(*texto).empty()) return padrao;
    // Asked twice with opposite defaults: a value readBool recognises gives the same answer both
    // times, while an unknown one such as "talvez" echoes the default, true and then false, and so
    // shows itself.
    const bool lido = ini.readBool("CONFIG", chave, true);
    if (lido == ini.readBool("CONFIG", chave, false)) return lido;  // a value readBool knows
    avisos.valorInvalido(chave, *texto, padrao ? "1" : "0");
    return padrao;
}

// A whole number written with an optional sign; out of the long long range it saturates.
// Nothing for text that is not a whole number.
std::optional<long long> inteiroSaturado(std::string_view texto) {
    std::string t = trim(texto);
    std::string_view d = t;
    bool negativo = false;
    if (!d.empty() && (d[0] == '+' || d[0] == '-')) {
        negativo = d[0] == '-';
        d.remove_prefix(1);
    }
    // After the one sign only digits may follow, so "+-5", "1.5" and a lone "-" give nothing.
    // from_chars then has overflow as its only way to fail.
    if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    long long v = 0;
    auto [fim, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    // Saturating keeps a huge number a number, so the caller clamps it to its limit instead of
    // using the default. The digits are read without their sign, so the smallest long long also
    // comes through here, and min() is its exact value.
    if (ec == std::errc::result_out_of_range)
        return negativo ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    return negativo ? -v : v;
}

// A whole number of CONFIG in [minimo, maximo]: missing or blank gives the default; a number outside the
// range is brought into it, and text that is no number gives the default, both told.
int lerInteiro(const IniFile& ini, std::string_view chave, int padrao, long long minimo, long long maximo,
               Avisos& avisos) {
    auto texto = ini.value("CONFIG", chave);
    if (!texto || trim(*texto).empty()) return padrao;
    auto v = inteiroSaturado(*texto);
    // With tamanhoMaxLog (default 10, range 1 to 4096), "0" gives 1, "5000" gives 4096 and "abc"
    // gives 10, each with a warning; "20" passes silently.
    const long long usado = v ? std::clamp(*v, minimo, maximo) : padrao;
    if (!v || usado != *v) avisos.valorInvalido(chave, *texto, std::to_string(usado));
    // The cast loses nothing as long as minimo and maximo fit in an int, which holds for the
    // ranges lerConfig passes.
    return static_cast<int>(usado);
}

CodePage lerCodePage(const IniFile& ini, Avisos& avisos) {
    auto texto = ini.value("CONFIG", "codepageDbf");
    if (!texto || trim(*texto).empty()) return CodePage::Cp1252;
    auto v = inteiroSaturado(*texto);
    // Text that is no number and a number codePageDoNumero does not know both fall through to the
    // same warning and to 1252.
    if (auto cp = v ? codePageDoNumero(*v) : std::nullopt) return *cp;
    avisos.valorInvalido("codepageDbf", *texto, "1252");
    return CodePage::Cp1252;
}

// The invoice timer's seconds: not a whole number raises (the load fails, as before); a number out of
// range is brought into it and told.
std::string lerTempoVerific(const std::string& texto, Avisos& avisos) {
    if (trim(texto).empty()) return "60";
    auto v = inteiroSaturado(texto);
    if (!v) paraInteiro(texto);  // raises ErroConversao with the usual message
    const long long usado = std::clamp(*v, kTempoVerificMin, kTempoVerificMax);
    // A number in range keeps its text as written, spaces included, so a later save writes back
    // what the user typed. "0" becomes "1" and "100000" becomes "86400", both with a warning.
    if (usado == *v) return texto;
    avisos.valorInvalido("tempoVerific", texto, std::to_string(usado));
    return std::to_string(usado);
}

}  // namespace

bool TRecConfig::empresa2EmUso() const { return trim(usarEmp2) == "S"; }
bool TRecConfig::ftpEmUso() const { return usaFTP == "S"; }
bool TRecConfig::ftpComTls() const { return trim(ftpTLS) == "S"; }

std::filesystem::path caminhoMonitorIni() { return gPastaPrograma / "monitor.ini"; }

IniFile lerMonitorIni() {
    namespace fs = std::filesystem;
    const fs::path caminho = caminhoMonitorIni();
    const std::string nome = "o arquivo de configuração " + caminho.string();
    std::error_code ec;
    // Tested before opening, since on Linux a folder can be opened as a stream and fails only when
    // read.
    if (fs::is_directory(caminho, ec)) throw ErroArquivo(nome + " é uma pasta, não um arquivo");
    if (!fs::exists(caminho, ec)) return IniFile::fromText("", caminho);
    std::ifstream in(caminho, std::ios::binary);
    if (!in) throw ErroArquivo(nome + " não pode ser lido: " + std::strerror(errno));
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw ErroArquivo(nome + " não pode ser lido: " + std::strerror(errno));
    const std::string texto = ss.str();
    // Binary reading into a std::string keeps NUL bytes, so they can be found here. A file saved
    // as UTF-16, for example, has one beside each plain ASCII letter and is refused instead of
    // loading as garbled keys.
    if (texto.find('\0') != std::string::npos)
        throw ErroArquivo(nome + " não é um arquivo de texto (contém bytes nulos)");
    return IniFile::fromText(texto, caminho);
}

std::string problemaMonitorIni() {
    const std::filesystem::path caminho = caminhoMonitorIni();
    std::error_code ec;
    // Checked here because lerMonitorIni gives an empty configuration for a missing file, which
    // would load without complaint.
    if (!std::filesystem::exists(caminho, ec)) return "o arquivo de configuração " + caminho.string() + " não existe";
    try {
        const IniFile ini = lerMonitorIni();
        TRecConfig cfg;
        // No warning list is passed: a value that lerConfig can replace does not keep the settings
        // from being used, so only exceptions count as a problem.
        lerConfig(ini, cfg);
    } catch (const std::exception& e) {
        return textoErroMonitorIni(e);
    }
    return {};
}

std::string textoErroMonitorIni(const std::exception& e) {
    // The texts of ErroArquivo thrown by lerMonitorIni already name the file; other errors, such
    // as a failed conversion, know only the value and get the file's name put in front.
    if (dynamic_cast<const ErroArquivo*>(&e)) return e.what();
    return "o arquivo de configuração " + caminhoMonitorIni().string() + " tem um valor inválido: " + e.what();
}

std::string pastaDaConnStr(const std::string& connStr) {
    static constexpr std::string_view chave = "Initial Catalog=";
    size_t p = connStr.find(chave);
    if (p == std::string::npos) return {};
    std::string resto = connStr.substr(p + chave.size());
    // Only company 1's string has this tail. "...Initial Catalog=/dados/exp; OLE DB SERVICES = -1"
    // gives "/dados/exp", and company 2's string is taken to its end. Searching for the whole tail
    // lets a folder name contain a semicolon.
    if (size_t fim = resto.find("; OLE DB SERVICES"); fim != std::string::npos) resto.resize(fim);
    return resto;
}

// Needed because lerConfig does not touch emp2 when company 2 is off: its folders from an earlier
// load would stay. The other company fields and the derived globals are not cleared.
void limparPastas(TRecConfig& cfg) {
    for (TRecEmp* emp : {&cfg.emp1, &cfg.emp2}) {
        emp->path_import.clear();
        emp->path_export.clear();
    }
}

int lerConfig(const IniFile& ini, TRecConfig& cfg, std::vector<std::string>* listaAvisos) {
    Avisos avisos(listaAvisos);
    lerEmpresa(ini, 1, cfg.emp1);
    cfg.usarEmp2 = ini.readString("CONFIG", "usar_2");
    // usarEmp2 must already be read at this point, as empresa2EmUso looks at it; the same answer
    // decides below whether company 2's strings are derived.
    if (cfg.empresa2EmUso()) lerEmpresa(ini, 2, cfg.emp2);

    cfg.exibeMensagem = lerBooleano(ini, "exibeMensagem", false, avisos);
    cfg.apenasUm = lerBooleano(ini, "apenasUm", false, avisos);
    cfg.usaNotaFiscal = lerBooleano(ini, "usaNotaFiscal", false, avisos);
    cfg.usaSistemaSite = lerBooleano(ini, "sistemaSiteZarn", false, avisos);
    // Kept as raw text for now; it is checked only when usaNotaFiscal is on, so a bad value does
    // no harm while the invoice system is off.
    cfg.tempoVerific = ini.readString("CONFIG", "tempoVerific", "60");
    cfg.usaFTP = ini.readString("CONFIG", "usaFTP");
    cfg.pathFTP = ini.readString("CONFIG", "pathFTP");
    cfg.userFTP = ini.readString("CONFIG", "userFTP");
    cfg.senhaFTP = ini.readString("CONFIG", "senhaFTP");
    // The file holds the password scrambled and memory holds it plain; gravarConfig applies the
    // opposite operation, "C". A blank value is not passed to Crypt.
    if (!trim(cfg.senhaFTP).empty()) cfg.senhaFTP = Crypt("D", trim(cfg.senhaFTP));
    std::string porta = ini.readString("CONFIG", "portaFTP");
    // Unlike the numbers read by lerInteiro, a port that is not a whole number throws and ends the
    // load, with the fields above already overwritten in cfg.
    cfg.portaFTP = trim(porta).empty() ? 21 : static_cast<int>(paraInteiro(porta));
    cfg.urlSite = ini.readString("CONFIG", "urlSite");
    cfg.codepageDbf = lerCodePage(ini, avisos);
    cfg.tamanhoMaxLog = lerInteiro(ini, "tamanhoMaxLog", 10, 1, 4096, avisos);
    cfg.arquivosLog = lerInteiro(ini, "arquivosLog", 5, 0, 99, avisos);
    cfg.siteCA = trim(ini.readString("CONFIG", "siteCA"));
    cfg.ftpTLS = ini.readString("CONFIG", "ftpTLS", "N");
    cfg.ftpCA = trim(ini.readString("CONFIG", "ftpCA"));
    // The same keys as lerLimitesRede, but read through lerInteiro so that a replaced value
    // reaches the warning list.
    cfg.limites.conexao =
        lerInteiro(ini, "tempoConexao", LimitesRede::kConexaoPadrao, 1, LimitesRede::kMaximoSegundos, avisos);
    cfg.limites.ocioso =
        lerInteiro(ini, "tempoOcioso", LimitesRede::kOciosoPadrao, 1, LimitesRede::kMaximoSegundos, avisos);
    cfg.limites.banco =
        lerInteiro(ini, "tempoBanco", LimitesRede::kBancoPadrao, 1, LimitesRede::kMaximoSegundos, avisos);
    cfg.limites.total = lerInteiro(ini, "tempoTotal", LimitesRede::kTotalPadrao, 1, LimitesRede::kMaximoTotal, avisos);
    cfg.tamanhoMaxListaImg =
        lerInteiro(ini, "tamanhoMaxListaImg", kTamanhoMaxListaImgPadrao, 1, kTamanhoMaxListaImgMaximo, avisos);

    int intervalo = 0;
    if (cfg.usaNotaFiscal) {
        cfg.tempoVerific = lerTempoVerific(cfg.tempoVerific, avisos);
        // Seconds to milliseconds: "90" gives 90000. The upper limit of 86400 s gives 86,400,000,
        // which fits in an int.
        intervalo = static_cast<int>(paraInteiro(cfg.tempoVerific) * 1000);
    }

    derivar(cfg.emp1, gTmpRetaguarda1, gConnStrExport1, kConnStr1, "; OLE DB SERVICES = -1");
    if (cfg.empresa2EmUso()) derivar(cfg.emp2, gTmpRetaguarda2, gConnStrExport2, kConnStr2, "");
    return intervalo;
}

void gravarConfig(const TRecConfig& cfg, IniFile& ini) {
    gravarEmpresa(cfg.emp1, 1, ini);
    // With company 2 off, its keys in ini stay as they are instead of being overwritten by
    // whatever emp2 holds.
    if (cfg.empresa2EmUso()) gravarEmpresa(cfg.emp2, 2, ini);
    ini.writeBool("CONFIG", "exibeMensagem", cfg.exibeMensagem);
    ini.writeBool("CONFIG", "apenasUm", cfg.apenasUm);
    ini.writeBool("CONFIG", "usaNotaFiscal", cfg.usaNotaFiscal);
    ini.writeString("CONFIG", "tempoVerific", cfg.tempoVerific);
    ini.writeString("CONFIG", "usaFTP", cfg.usaFTP);
    ini.writeString("CONFIG", "pathFTP", cfg.pathFTP);
    ini.writeString("CONFIG", "userFTP", cfg.userFTP);
    ini.writeString("CONFIG", "senhaFTP", Crypt("C", cfg.senhaFTP));
    // Written in normal form: a value that trims to "S" is saved as "S", anything else as "N".
    ini.writeString("CONFIG", "ftpTLS", cfg.ftpComTls() ? "S" : "N");
    ini.writeString("CONFIG", "ftpCA", cfg.ftpCA);
}

}  // namespace zarn
