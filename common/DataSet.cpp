/*
 * Defines DataSet over a private Dados block that holds the field definitions. Construction,
 * copying and moving manage that block, and campos() reads from it. The state queries answer as a
 * closed, empty set does, while the operations that change, move through or read records raise
 * Erro through pendente().
 */
#include "DataSet.h"

#include "Errors.h"

namespace zarn {

// Defined here and not in the header, so its contents can change without touching the code that
// uses DataSet.
struct DataSet::Dados {
    std::vector<DefCampo> campos;
};

namespace {
// Being [[noreturn]], it can be the whole body of functions that return values or references.
[[noreturn]] void pendente() { throw Erro("DataSet: operation not available yet"); }
}  // namespace

std::string textoData(const DataHora&) { pendente(); }
std::string textoDataHora(const DataHora&) { pendente(); }

DataSet::DataSet() : d_(std::make_unique<Dados>()) {}
// Defaulted here, where Dados is a complete type, because destroying d_ needs its full definition.
DataSet::~DataSet() = default;
// Deep copy: the new object gets its own Dados, so later changes to one do not show in the other.
DataSet::DataSet(const DataSet& o) : d_(std::make_unique<Dados>(*o.d_)) {}
// Copies the contents into the existing block, so both objects must own one; assigning an object
// to itself is harmless.
DataSet& DataSet::operator=(const DataSet& o) { *d_ = *o.d_; return *this; }
// The source is left with a null d_. It must receive another set by move assignment before
// campos() or a copy uses it, since both dereference d_.
DataSet::DataSet(DataSet&&) noexcept = default;
DataSet& DataSet::operator=(DataSet&&) noexcept = default;
void DataSet::definirCampos(std::vector<DefCampo>) { pendente(); }
void DataSet::adicionarCampo(DefCampo) { pendente(); }
void DataSet::limparTudo() { pendente(); }
// Returns a reference into Dados, not a copy, so it must not outlive that block.
const std::vector<DefCampo>& DataSet::campos() const { return d_->campos; }
int DataSet::numCampos() const { return 0; }
// -1 stands for not found, as 0 would be a valid index.
int DataSet::indiceCampo(std::string_view) const { return -1; }
void DataSet::abrir() { pendente(); }
void DataSet::fechar() { pendente(); }
bool DataSet::aberto() const { return false; }
DataSet::Estado DataSet::estado() const { return Estado::Fechado; }
void DataSet::esvaziar() { pendente(); }
void DataSet::primeiro() { pendente(); }
void DataSet::proximo() { pendente(); }
void DataSet::anterior() { pendente(); }
void DataSet::ultimo() { pendente(); }
// eof() and bof() are both true, as in a set without records, so a loop that tests eof() first
// never enters its body or reaches proximo().
bool DataSet::eof() const { return true; }
bool DataSet::bof() const { return true; }
int DataSet::quantidade() const { return 0; }
int DataSet::registroAtual() const { return 0; }
bool DataSet::irPara(int) { pendente(); }
bool DataSet::localizar(std::string_view, std::string_view, bool) { pendente(); }
int DataSet::quantidadeTotal() const { return 0; }
std::string DataSet::texto(std::string_view) const { pendente(); }
std::string DataSet::texto(int) const { pendente(); }
bool DataSet::nulo(std::string_view) const { pendente(); }
bool DataSet::nulo(int) const { pendente(); }
long long DataSet::inteiro(std::string_view) const { pendente(); }
double DataSet::real(std::string_view) const { pendente(); }
double DataSet::moeda(std::string_view) const { pendente(); }
bool DataSet::logico(std::string_view) const { pendente(); }
DataHora DataSet::dataHora(std::string_view) const { pendente(); }
const std::optional<std::string>& DataSet::valor(int) const { pendente(); }
const std::optional<std::string>& DataSet::valor(std::string_view) const { pendente(); }
void DataSet::adicionar() { pendente(); }
void DataSet::editar() { pendente(); }
void DataSet::definirTexto(std::string_view, std::string_view) { pendente(); }
void DataSet::definirTexto(int, std::string_view) { pendente(); }
void DataSet::definirNulo(std::string_view) { pendente(); }
void DataSet::definirInteiro(std::string_view, long long) { pendente(); }
void DataSet::definirReal(std::string_view, double) { pendente(); }
void DataSet::definirLogico(std::string_view, bool) { pendente(); }
void DataSet::definirDataHora(std::string_view, const DataHora&) { pendente(); }
void DataSet::definirValor(int, std::optional<std::string>) { pendente(); }
void DataSet::gravar() { pendente(); }
void DataSet::cancelar() { pendente(); }
void DataSet::apagar() { pendente(); }
void DataSet::definirFiltro(std::string_view) { pendente(); }
void DataSet::definirFiltro(std::function<bool(const DataSet&)>) { pendente(); }
void DataSet::desligarFiltro() { pendente(); }
// Agrees with quantidade() and quantidadeTotal(), which are equal when no filter hides records.
bool DataSet::filtrado() const { return false; }
const std::string& DataSet::expressaoFiltro() const { pendente(); }
void DataSet::salvarXml(const std::filesystem::path&) const { pendente(); }
std::string DataSet::paraXml() const { pendente(); }
void DataSet::carregarXml(const std::filesystem::path&) { pendente(); }
void DataSet::deXml(std::string_view) { pendente(); }

}  // namespace zarn
