/*
 * Keeps the process-wide connection form and Order Desk folder, and defines TConexao on top of
 * them. A connection takes its form when it is built, and Crypt passes straight to the free
 * function. The other operations raise Erro through pendente().
 */
#include "Conexao.h"

#include "Crypt.h"
#include "Errors.h"

namespace zarn {

namespace {
FormaConexao gForma = FormaConexao::Monitor;
// Until definirPastaOrderDesk is called, config.ini is looked up relative to the process's current
// folder.
std::filesystem::path gPastaOrderDesk = ".";
// [[noreturn]] lets functions with a result consist of this call alone, with no return statement.
[[noreturn]] void pendente() { throw Erro("TConexao: operation not available yet"); }
}  // namespace

// Affects connections built afterwards by the default constructor; existing ones keep the form in
// forma_.
void definirFormaConexao(FormaConexao forma) { gForma = forma; }
FormaConexao formaConexao() { return gForma; }
void definirPastaOrderDesk(const std::filesystem::path& pasta) { gPastaOrderDesk = pasta; }
std::filesystem::path pastaOrderDesk() { return gPastaOrderDesk; }
std::filesystem::path caminhoConfigIni() { return gPastaOrderDesk / "config.ini"; }
bool abreComoConsulta(std::string_view) { pendente(); }

// Reads the global form at the moment of construction.
TConexao::TConexao() : TConexao(formaConexao()) {}
TConexao::TConexao(FormaConexao forma) : forma_(forma) {}
TConexao::~TConexao() = default;
void TConexao::LerDadosConn() { pendente(); }
bool TConexao::Conectar() { pendente(); }
bool TConexao::DesConectar() { pendente(); }
void TConexao::TrataMsgException(const std::exception&) { pendente(); }
bool TConexao::ExeSQLProvider(std::string_view, DataSet&) { pendente(); }
bool TConexao::ExeSQLQuery(std::string_view) { pendente(); }
bool TConexao::ExeSQLQuery(std::string_view, DataSet&) { pendente(); }
bool TConexao::ExeSQLCloneCds(std::string_view, DataSet&) { pendente(); }
bool TConexao::ExeSQLQueryBlob(std::string_view, const std::vector<std::uint8_t>&) { pendente(); }
bool TConexao::ExeSQLQueryBlob(std::string_view, std::string_view) { pendente(); }
bool TConexao::ExeSQLScript(std::string_view) { pendente(); }
void TConexao::ClonarDataSet(const DataSet&, DataSet&) { pendente(); }
void TConexao::TransfereDadosCDS(const DataSet&, DataSet&) { pendente(); }
bool TConexao::PortTCP_IsOpen(std::uint16_t, std::string_view) { pendente(); }
// The zarn:: qualifier is needed: inside the class a plain Crypt would find this member and call
// itself without end.
std::string TConexao::Crypt(std::string_view a, std::string_view s) { return zarn::Crypt(a, s); }
bool TConexao::ExeSQL_InsertMulti(DataSet&, std::string_view) { pendente(); }
bool TConexao::ExeSQL_Update(DataSet&, const DataSet&, std::string_view, std::string_view) { pendente(); }
void TConexao::abrirSeFechada() { pendente(); }
void TConexao::iniciarTransacao() { pendente(); }
void TConexao::commit() { pendente(); }
void TConexao::rollback() { pendente(); }
unsigned long long TConexao::executarPreparado(std::string_view, const std::vector<std::optional<std::string>>&) {
    pendente();
}
bool TConexao::suportaExecucaoEmArray() { pendente(); }

}  // namespace zarn
