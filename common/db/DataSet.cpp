/*
 * Keeps a table in memory as column definitions plus rows of optional text cells, with a cursor, a
 * one-row edit buffer, a filter and an XML form. Cells hold a text form chosen by column type (ISO
 * dates, "." as decimal separator, "1" or "0" for booleans), and the readers and writers convert
 * to and from it. The cursor is a position in a list of indexes of the rows that pass the filter,
 * so a change to the rows or the filter must bring that list up to date before the position is
 * used again. Edits stay in the buffer until gravar moves it into the rows, and navigation posts a
 * pending edit first. Reading XML builds columns and rows aside and hands them over at the end, so
 * a packet that fails to convert leaves the dataset as it was.
 */
#include "db/DataSet.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "base/ArquivoDuravel.h"
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/TextUtil.h"
#include "db/DataSetFiltro.h"

namespace zarn {

using Celula = std::optional<std::string>;
using Linha = std::vector<Celula>;

// Cells match campos by position, so a row needs one cell per field. visiveis stays in ascending
// order, pos is 0 when it is empty, and buffer has meaning only while editing or inserting. At
// most one of filtroExpr and filtroPredicado is set at a time.
struct DataSet::Dados {
    std::vector<DefCampo> campos;
    std::vector<Linha> linhas;
    bool aberto = false;
    Estado estado = Estado::Fechado;
    std::vector<size_t> visiveis;  // indexes into linhas of the rows passing the filter, in order
    size_t pos = 0;                // index into visiveis
    bool eof = true;
    bool bof = true;
    Linha buffer;  // the row being edited or appended
    std::string filtroTexto;
    std::shared_ptr<const filtro::Expressao> filtroExpr;
    std::function<bool(const DataSet&)> filtroPredicado;
    // Set only for the length of one test in passaFiltro. linhaAtual prefers it to the cursor's
    // row, which lets a filter read its candidate through the ordinary readers.
    const Linha* avaliando = nullptr;  // the row a filter is testing
};

namespace {

// valor returns a reference, so the NULL it gives when there is no current row needs an object
// that outlives the call.
const Celula kNulo;

bool ehData(int a, int m, int d) {
    if (a < 1 || a > 9999 || m < 1 || m > 12 || d < 1) return false;
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int max = dias[m - 1];
    // Century years are leap only when divisible by 400: 29 February is accepted for 2000 and
    // refused for 1900.
    if (m == 2 && ((a % 4 == 0 && a % 100 != 0) || a % 400 == 0)) max = 29;
    return d <= max;
}

// Digits only, and the whole text must be used. The limit of 9 digits keeps the value within an
// int, and the sign test is needed because from_chars accepts "-". On false, v may already have
// changed ("12a" leaves 12), so callers must drop it.
bool lerNumero(std::string_view s, int& v) {
    if (s.empty() || s.size() > 9) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && s[0] != '-' && s[0] != '+';
}

// Two-digit years fall in the window of 50 years around the current year.
int anoCompleto(int ano, size_t digitos) {
    // The number of digits typed decides, not the value: "24" is completed, while "0024" stays
    // year 24.
    if (digitos > 2) return ano;
    auto hoje = std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
    int atual = static_cast<int>(hoje.year());
    // With a current year of 2024 the base is 1974 and the century 1900: 74 gives 1974, while 73
    // gives 1973, which is below the base and becomes 2073.
    int base = atual - 50;
    int seculo = base - base % 100;
    int a = seculo + ano;
    if (a < base) a += 100;
    return a;
}

// Takes "h:m" or "h:m:s" with an optional fraction on the seconds. The fields of d are written
// only after every check has passed, and its date is left alone, so callers can pass a value whose
// date is already filled.
bool lerHora(std::string_view s, DataHora& d) {
    auto partes = split(s, ':');
    if (partes.size() < 2 || partes.size() > 3) return false;
    int h = 0, m = 0, sec = 0, ms = 0;
    if (!lerNumero(partes[0], h) || !lerNumero(partes[1], m)) return false;
    if (partes.size() == 3) {
        std::string_view ss = partes[2];
        auto ponto = ss.find('.');
        if (ponto != std::string_view::npos) {
            std::string frac(ss.substr(ponto + 1));
            ss = ss.substr(0, ponto);
            if (frac.empty() || frac.find_first_not_of("0123456789") != std::string::npos) return false;
            // Pads or cuts the fraction to milliseconds: "5" becomes "500", and "123456" becomes
            // "123".
            frac = (frac + "000").substr(0, 3);
            ms = std::stoi(frac);
        }
        if (!lerNumero(ss, sec)) return false;
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    d.hora = h;
    d.minuto = m;
    d.segundo = sec;
    d.milissegundo = ms;
    return true;
}

// The stored forms: "yyyy-mm-dd", "yyyy-mm-dd hh:mm:ss[.fff]", "hh:mm:ss". Zero dates give nullopt.
std::optional<DataHora> lerIso(std::string_view s, TipoCampo tipo) {
    DataHora d;
    s = std::string_view(s.data(), s.size());
    // A time column stores no date, so the whole text is the time and the date fields keep their
    // defaults.
    if (tipo == TipoCampo::Hora) {
        if (!lerHora(s, d)) return std::nullopt;
        return d;
    }
    // The length test comes first because the two separator tests index into the text.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
    if (!lerNumero(s.substr(0, 4), d.ano) || !lerNumero(s.substr(5, 2), d.mes) || !lerNumero(s.substr(8, 2), d.dia))
        return std::nullopt;
    // This is where "0000-00-00" drops out, since ehData wants year, month and day to be at least
    // 1.
    if (!ehData(d.ano, d.mes, d.dia)) return std::nullopt;
    if (s.size() > 10) {
        if (s[10] != ' ' && s[10] != 'T') return std::nullopt;
        if (!lerHora(s.substr(11), d)) return std::nullopt;
    }
    return d;
}

std::string doisDigitos(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}

std::string isoData(const DataHora& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.ano, d.mes, d.dia);
    return b;
}

std::string isoHora(const DataHora& d) {
    char b[24];
    // The fraction appears only when it is not zero, so whole seconds keep the short form. lerHora
    // reads both.
    if (d.milissegundo)
        std::snprintf(b, sizeof b, "%02d:%02d:%02d.%03d", d.hora, d.minuto, d.segundo, d.milissegundo);
    else
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", d.hora, d.minuto, d.segundo);
    return b;
}

// The column type decides what survives: a date column loses the time, a time column loses the
// date, and a date-time column gets both parts even at midnight.
std::string armazenarDataHora(const DataHora& d, TipoCampo tipo) {
    if (tipo == TipoCampo::Data) return isoData(d);
    if (tipo == TipoCampo::Hora) return isoHora(d);
    return isoData(d) + " " + isoHora(d);
}

bool ehNumerico(TipoCampo t) {
    return t == TipoCampo::Inteiro || t == TipoCampo::InteiroLongo || t == TipoCampo::Real || t == TipoCampo::Moeda ||
           t == TipoCampo::Decimal;
}

bool ehTemporal(TipoCampo t) { return t == TipoCampo::Data || t == TipoCampo::Hora || t == TipoCampo::DataHora; }

// A decimal number with "," or "." as decimal separator (with both, "." groups thousands).
std::optional<std::string> normalizarNumero(std::string_view s) {
    std::string t = trim(s);
    // Dots count as thousands separators only when a comma is present: "1.234,50" becomes
    // "1234.50", but "1.234" stays a little over one. Two commas become two dots, and the parse
    // below refuses them.
    if (t.find(',') != std::string::npos) {
        t.erase(std::remove(t.begin(), t.end(), '.'), t.end());
        std::replace(t.begin(), t.end(), ',', '.');
    }
    if (t.empty()) return std::nullopt;
    // The parsed value only proves that the text is a number. The text itself is returned, so
    // digits and trailing zeros are not lost to a double.
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return t;
}

// to_chars writes the shortest text that reads back as the same double, whatever the locale. Very
// large or small values come out with an exponent, such as "1e+20", which numeroTexto allows for.
std::string numeroArmazenado(double v) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

// "1234.50" -> "1234,5"
std::string numeroTexto(const std::string& armazenado) {
    std::string t = armazenado;
    // The exponent is set aside before zeros are trimmed; otherwise "1.5e+20" would lose the final
    // 0 of its exponent.
    auto e = t.find_first_of("eE");
    std::string expoente;
    if (e != std::string::npos) {
        expoente = t.substr(e);
        t.erase(e);
    }
    auto p = t.find('.');
    // Zeros are trimmed only after a decimal point, so "100" stays "100" while "100.00" becomes
    // "100".
    if (p != std::string::npos) {
        while (!t.empty() && t.back() == '0') t.pop_back();
        if (!t.empty() && t.back() == '.') t.pop_back();
        std::replace(t.begin(), t.end(), '.', ',');
    }
    // Trimming "-0.00" leaves "-0", which is shown as plain zero.
    if (t == "-0") t = "0";
    return t + expoente;
}

// The display text of a cell. NULL and an empty string both give "", so callers that must tell
// them apart use nulo.
std::string textoDe(const DefCampo& c, const Celula& v) {
    if (!v) return {};
    if (textoEhArmazenado(c.tipo)) return *v;
    switch (c.tipo) {
    case TipoCampo::Real:
    case TipoCampo::Moeda:
    case TipoCampo::Decimal: return numeroTexto(*v);
    case TipoCampo::Logico: return (*v == "1") ? "True" : "False";
    case TipoCampo::Data:
    case TipoCampo::DataHora:
    case TipoCampo::Hora: {
        auto d = lerIso(*v, c.tipo);
        // A stored date that does not parse, such as a zero date, is shown exactly as stored
        // instead of raising an error.
        if (!d) return *v;
        if (c.tipo == TipoCampo::Data) return textoData(*d);
        if (c.tipo == TipoCampo::Hora)
            return doisDigitos(d->hora) + ":" + doisDigitos(d->minuto) + ":" + doisDigitos(d->segundo);
        return textoDataHora(*d);
    }
    default: return *v;
    }
}

// The stored form of a text given for column c; throws ErroConversao when it does not convert.
Celula armazenarTexto(const DefCampo& c, std::string_view texto) {
    // Text-like columns keep the input untouched, spaces included, and an empty input is stored as
    // an empty string. In the other types a blank input becomes NULL.
    if (c.tipo == TipoCampo::Texto || c.tipo == TipoCampo::Memo || c.tipo == TipoCampo::Binario)
        return std::string(texto);
    std::string t = trim(texto);
    if (t.empty()) return std::nullopt;
    // Always throws. The declared return type only lets the branches below write "return falha()".
    auto falha = [&]() -> Celula {
        throw ErroConversao("'" + std::string(texto) + "' is not a valid value for the field " + c.nome);
    };
    switch (c.tipo) {
    case TipoCampo::Inteiro:
    case TipoCampo::InteiroLongo: {
        long long v = 0;
        // from_chars does not accept a leading "+", so it is stepped over. Values beyond 64 bits
        // fail here.
        auto r = std::from_chars(t.data() + (t[0] == '+'), t.data() + t.size(), v);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return falha();
        // Writing the number again gives one form per value: "007" and "+7" are both stored as
        // "7".
        return std::to_string(v);
    }
    case TipoCampo::Real:
    case TipoCampo::Moeda:
    case TipoCampo::Decimal: {
        auto n = normalizarNumero(t);
        if (!n) return falha();
        return *n;
    }
    case TipoCampo::Logico: {
        std::string u = upper(t);
        if (u == "TRUE" || u == "1" || u == "T" || u == "S" || u == "Y") return std::string("1");
        if (u == "FALSE" || u == "0" || u == "F" || u == "N") return std::string("0");
        return falha();
    }
    default: {
        // The ISO form is tried first, then the Brazilian one. A time column skips the date
        // reader, because its input has no date part, and goes to lerHora, which also accepts
        // one-digit hours and a missing seconds part.
        if (auto d = lerIso(t, c.tipo)) return armazenarDataHora(*d, c.tipo);
        std::optional<DataHora> d = c.tipo == TipoCampo::Hora ? std::optional<DataHora>{} : lerDataHoraBr(t);
        if (c.tipo == TipoCampo::Hora) {
            DataHora h;
            if (lerHora(t, h)) d = h;
        }
        if (!d) return falha();
        return armazenarDataHora(*d, c.tipo);
    }
    }
}

}  // namespace

// These types show their stored text unchanged, which lets textoDe return the cell without
// converting it.
bool textoEhArmazenado(TipoCampo t) {
    return t == TipoCampo::Texto || t == TipoCampo::Memo || t == TipoCampo::Inteiro || t == TipoCampo::InteiroLongo ||
           t == TipoCampo::Binario;
}

// ---- Date forms ---------------------------------------------------------------------------------------------

std::string textoData(const DataHora& d) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.dia, d.mes, d.ano);
    return b;
}

// Milliseconds are not shown, so a value that passes through this text loses them.
std::string textoDataHora(const DataHora& d) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d %02d:%02d:%02d", d.dia, d.mes, d.ano, d.hora, d.minuto, d.segundo);
    return b;
}

// Accepts day/month or day/month/year. Without a year the current one is used, so "29/02" is valid
// only in a leap year.
std::optional<DataHora> lerDataBr(std::string_view texto) {
    std::string t = trim(texto);
    auto partes = split(t, '/');
    if (partes.size() < 2 || partes.size() > 3) return std::nullopt;
    DataHora d;
    if (!lerNumero(partes[0], d.dia) || !lerNumero(partes[1], d.mes)) return std::nullopt;
    if (partes.size() == 3) {
        // The length of the year part goes on to anoCompleto, which needs to know whether one or
        // two digits were typed.
        if (!lerNumero(partes[2], d.ano) || partes[2].size() > 4) return std::nullopt;
        d.ano = anoCompleto(d.ano, partes[2].size());
    } else {
        auto hoje =
            std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now()));
        d.ano = static_cast<int>(hoje.year());
    }
    if (!ehData(d.ano, d.mes, d.dia)) return std::nullopt;
    return d;
}

// Without a space the text must be a date alone. With one, the part after the first space must be
// a valid time, or the whole text is refused.
std::optional<DataHora> lerDataHoraBr(std::string_view texto) {
    std::string t = trim(texto);
    auto espaco = t.find(' ');
    if (espaco == std::string::npos) return lerDataBr(t);
    auto d = lerDataBr(t.substr(0, espaco));
    if (!d) return std::nullopt;
    if (!lerHora(trim(t.substr(espaco + 1)), *d)) return std::nullopt;
    return d;
}

// ---- Life ---------------------------------------------------------------------------------------------------

DataSet::DataSet() : d_(std::make_unique<Dados>()) {}
DataSet::~DataSet() = default;
// The copied avaliando would point into the other dataset's rows, so it is cleared. The compiled
// filter is shared between the copies through its shared_ptr.
DataSet::DataSet(const DataSet& o) : d_(std::make_unique<Dados>(*o.d_)) { d_->avaliando = nullptr; }
DataSet& DataSet::operator=(const DataSet& o) {
    if (this != &o) {
        *d_ = *o.d_;
        d_->avaliando = nullptr;
    }
    return *this;
}
// The source gets a fresh empty state because every method uses d_ without testing it for null.
DataSet::DataSet(DataSet&& o) noexcept : d_(std::move(o.d_)) { o.d_ = std::make_unique<Dados>(); }
// A swap, so the source ends up with what this dataset held before and both keep a valid state.
DataSet& DataSet::operator=(DataSet&& o) noexcept {
    std::swap(d_, o.d_);
    return *this;
}

// ---- Layout -------------------------------------------------------------------------------------------------

void DataSet::definirCampos(std::vector<DefCampo> campos) {
    // Rows go together with the old layout because their cells have meaning only by position. An
    // open dataset stays open, and a pending edit is dropped.
    d_->campos = std::move(campos);
    d_->linhas.clear();
    d_->buffer.clear();
    if (d_->aberto) d_->estado = Estado::Navegando;
    recalcular(false);
}

void DataSet::adicionarCampo(DefCampo campo) {
    // Existing rows would be one cell short of the new layout.
    if (!d_->linhas.empty()) throw Erro("Cannot add a field to a dataset that holds rows");
    d_->campos.push_back(std::move(campo));
}

// Drops fields, rows and filter and leaves the dataset closed, whereas esvaziar removes only the
// rows and any pending edit.
void DataSet::limparTudo() { d_ = std::make_unique<Dados>(); }

void DataSet::carregar(std::vector<DefCampo> campos, std::vector<Linha> linhas) {
    // The width of each row is checked before anything is replaced, so a mismatch leaves the
    // present contents untouched. After that the old filter is gone too, and abrir refuses an
    // empty field list.
    const size_t n = campos.size();
    for (const Linha& l : linhas)
        if (l.size() != n) throw Erro("A row does not hold one value per field");
    limparTudo();
    d_->campos = std::move(campos);
    d_->linhas = std::move(linhas);
    abrir();
}

const std::vector<DefCampo>& DataSet::campos() const { return d_->campos; }
int DataSet::numCampos() const { return static_cast<int>(d_->campos.size()); }

// Linear and without regard to case. With duplicate names the first field wins.
int DataSet::indiceCampo(std::string_view nome) const {
    for (size_t i = 0; i < d_->campos.size(); ++i)
        if (iequals(d_->campos[i].nome, nome)) return static_cast<int>(i);
    return -1;
}

int DataSet::indiceExigido(std::string_view nome) const {
    int i = indiceCampo(nome);
    if (i < 0) throw Erro("Field '" + std::string(nome) + "' not found");
    return i;
}

// ---- State --------------------------------------------------------------------------------------------------

void DataSet::abrir() {
    // Opening an open dataset changes nothing, not even the cursor or a pending edit.
    if (d_->aberto) return;
    if (d_->campos.empty()) throw Erro("Cannot open a dataset without fields");
    d_->aberto = true;
    d_->estado = Estado::Navegando;
    recalcular(false);
}

// Rows and filter are kept, so abrir shows them again from the first visible row. A pending edit
// is discarded without being posted.
void DataSet::fechar() {
    d_->buffer.clear();
    d_->aberto = false;
    d_->estado = Estado::Fechado;
}

bool DataSet::aberto() const { return d_->aberto; }
DataSet::Estado DataSet::estado() const { return d_->estado; }

void DataSet::esvaziar() {
    d_->linhas.clear();
    d_->buffer.clear();
    if (d_->aberto) d_->estado = Estado::Navegando;
    recalcular(false);
}

void DataSet::exigirAberto() const {
    if (!d_->aberto) throw Erro("Cannot perform this operation on a closed dataset");
}

void DataSet::exigirNavegando() {
    exigirAberto();
    // Leaving a row saves its edit. Methods that call this may therefore see a changed list of
    // visible rows afterwards, so they must read positions only after the call.
    if (d_->estado != Estado::Navegando) gravar();
}

bool DataSet::passaFiltro(const Linha& l) const {
    if (!d_->filtroExpr && !d_->filtroPredicado) return true;
    // The guard clears avaliando on every way out, including an exception from the filter. If it
    // stayed set, later reads would return the tested row instead of the current one.
    d_->avaliando = &l;
    struct Restaurar {
        Dados* d;
        ~Restaurar() { d->avaliando = nullptr; }
    } restaurar{d_.get()};
    if (d_->filtroExpr) return d_->filtroExpr->avaliar(*this);
    return d_->filtroPredicado(*this);
}

void DataSet::recalcular(bool manterLinha, size_t linhaDesejada) {
    d_->visiveis.clear();
    // filtrar may answer for all the rows at once, in which case its list is used as it stands.
    // When it returns false, each row is tested here in storage order.
    if (!d_->filtroExpr || !d_->filtroExpr->filtrar(d_->linhas, d_->visiveis))
        for (size_t i = 0; i < d_->linhas.size(); ++i)
            if (passaFiltro(d_->linhas[i])) d_->visiveis.push_back(i);
    d_->pos = 0;
    if (manterLinha) {
        // Finds the wanted row or the next visible one after it, and relies on ascending indexes.
        // With visible rows 0, 3 and 7, asking for 4 lands on row 7, and asking for 9 steps back
        // to 7, the last one.
        auto it = std::lower_bound(d_->visiveis.begin(), d_->visiveis.end(), linhaDesejada);
        if (it == d_->visiveis.end() && !d_->visiveis.empty()) --it;
        d_->pos = static_cast<size_t>(it - d_->visiveis.begin());
    }
    d_->eof = d_->visiveis.empty();
    // The flags describe a cursor at the start. gravar sets them again after calling this, since
    // its cursor is on a known row.
    d_->bof = true;
}

// ---- Navigation ---------------------------------------------------------------------------------------------

void DataSet::primeiro() {
    exigirNavegando();
    d_->pos = 0;
    d_->eof = d_->visiveis.empty();
    d_->bof = true;
}

void DataSet::proximo() {
    exigirNavegando();
    // eof is raised only by an attempt to step beyond the last row. pos then stays on that row, so
    // its values can still be read, and a loop testing eof visits the last row too.
    if (d_->pos + 1 < d_->visiveis.size()) {
        ++d_->pos;
        d_->bof = false;
    } else {
        d_->eof = true;
    }
}

void DataSet::anterior() {
    exigirNavegando();
    // Mirrors proximo: bof is raised by trying to go before the first row, not by arriving at it.
    if (d_->pos > 0) {
        --d_->pos;
        d_->eof = false;
    } else {
        d_->bof = true;
    }
}

void DataSet::ultimo() {
    exigirNavegando();
    d_->pos = d_->visiveis.empty() ? 0 : d_->visiveis.size() - 1;
    // eof is set at once, although the cursor is on a real row, so a loop that walks backwards
    // from here has to test bof.
    d_->eof = true;
    d_->bof = d_->visiveis.empty();
}

bool DataSet::eof() const { return !d_->aberto || d_->eof; }
bool DataSet::bof() const { return !d_->aberto || d_->bof; }
int DataSet::quantidade() const { return d_->aberto ? static_cast<int>(d_->visiveis.size()) : 0; }
// Counts the stored rows whatever the filter and even when closed, whereas quantidade counts
// visible rows of an open dataset.
int DataSet::quantidadeTotal() const { return static_cast<int>(d_->linhas.size()); }

int DataSet::registroAtual() const {
    if (!d_->aberto) return 0;
    // A row being inserted has no place in the list yet and is numbered one past the last visible
    // row: with 4 visible rows it is 5.
    if (d_->estado == Estado::Inserindo) return static_cast<int>(d_->visiveis.size()) + 1;
    return d_->visiveis.empty() ? 0 : static_cast<int>(d_->pos) + 1;
}

bool DataSet::irPara(int numero) {
    exigirNavegando();
    // Numbers start at 1 and count visible rows. A pending edit has been posted by now, so the
    // range is that of the updated list, and a refused number moves nothing.
    if (numero < 1 || numero > static_cast<int>(d_->visiveis.size())) return false;
    d_->pos = static_cast<size_t>(numero - 1);
    d_->eof = false;
    d_->bof = false;
    return true;
}

bool DataSet::localizar(std::string_view campo, std::string_view valor, bool semCaixa) {
    exigirNavegando();
    int i = indiceExigido(campo);
    const DefCampo& c = d_->campos[static_cast<size_t>(i)];
    for (size_t p = 0; p < d_->visiveis.size(); ++p) {
        // The comparison uses display text, so a decimal stored as "1234.50" is found by "1234,5",
        // and an empty search value matches NULL. The search starts at the first visible row, and
        // the cursor does not move when nothing matches.
        std::string t = textoDe(c, d_->linhas[d_->visiveis[p]][static_cast<size_t>(i)]);
        if (semCaixa ? iequals(t, valor) : t == valor) {
            d_->pos = p;
            d_->eof = false;
            d_->bof = false;
            return true;
        }
    }
    return false;
}

// ---- Reading ------------------------------------------------------------------------------------------------

const Linha* DataSet::linhaAtual() const {
    // Comes before the open check because setting a filter on a closed dataset still tests its
    // rows.
    if (d_->avaliando) return d_->avaliando;
    exigirAberto();
    // While a row is being edited or inserted, readers see the unsaved values.
    if (d_->estado == Estado::Editando || d_->estado == Estado::Inserindo) return &d_->buffer;
    if (d_->visiveis.empty()) return nullptr;
    return &d_->linhas[d_->visiveis[d_->pos]];
}

// The returned reference points into the row or the edit buffer, so it must not be kept across an
// edit, a post or a deletion. With no current row it is NULL, not an error.
const std::optional<std::string>& DataSet::valor(int indice) const {
    if (indice < 0 || indice >= numCampos()) throw Erro("Field index out of range");
    const Linha* l = linhaAtual();
    if (!l) return kNulo;
    return (*l)[static_cast<size_t>(indice)];
}

const std::optional<std::string>& DataSet::valor(std::string_view campo) const { return valor(indiceExigido(campo)); }

std::string DataSet::texto(int indice) const {
    const Celula& v = valor(indice);
    return textoDe(d_->campos[static_cast<size_t>(indice)], v);
}

std::string DataSet::texto(std::string_view campo) const { return texto(indiceExigido(campo)); }

bool DataSet::nulo(int indice) const { return !valor(indice).has_value(); }
bool DataSet::nulo(std::string_view campo) const { return nulo(indiceExigido(campo)); }

long long DataSet::inteiro(std::string_view campo) const {
    int i = indiceExigido(campo);
    const Celula& v = valor(i);
    // NULL reads as 0; use nulo to tell it from a stored zero.
    if (!v) return 0;
    const DefCampo& c = d_->campos[static_cast<size_t>(i)];
    if (c.tipo == TipoCampo::Logico) return *v == "1" ? 1 : 0;
    std::string t = trim(*v);
    long long n = 0;
    auto r = std::from_chars(t.data() + (!t.empty() && t[0] == '+'), t.data() + t.size(), n);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return n;
    // Text with a fraction is rounded, halves going away from zero: "2.5" gives 3, and "12,7" in a
    // text column gives 13.
    if (auto f = normalizarNumero(t)) return std::llround(*lerReal(*f));
    throw ErroConversao("'" + *v + "' is not a valid integer value");
}

double DataSet::real(std::string_view campo) const {
    int i = indiceExigido(campo);
    const Celula& v = valor(i);
    if (!v) return 0;
    if (d_->campos[static_cast<size_t>(i)].tipo == TipoCampo::Logico) return *v == "1" ? 1 : 0;
    auto f = normalizarNumero(*v);
    if (!f) throw ErroConversao("'" + *v + "' is not a valid floating point value");
    return *lerReal(*f);  // the stored form is C's, never the process's locale
}

// Rounds to four decimal places: 12.34567 becomes 123456.7, rounds to 123457 and returns 12.3457.
double DataSet::moeda(std::string_view campo) const { return std::round(real(campo) * 10000.0) / 10000.0; }

bool DataSet::logico(std::string_view campo) const {
    int i = indiceExigido(campo);
    const Celula& v = valor(i);
    if (!v) return false;
    // Borrows the boolean rules of armazenarTexto through a throwaway column, so "S" or "true" in
    // a text column reads as true. Blank text gives false, and unknown words throw ErroConversao.
    auto s = armazenarTexto(DefCampo{"", TipoCampo::Logico}, *v);
    return s && *s == "1";
}

DataHora DataSet::dataHora(std::string_view campo) const {
    int i = indiceExigido(campo);
    const Celula& v = valor(i);
    if (!v) return {};
    const DefCampo& c = d_->campos[static_cast<size_t>(i)];
    // A column without a temporal type is read as date and time, which accepts a date alone as
    // well. The Brazilian form is the second attempt, for dates kept in text columns.
    TipoCampo t = ehTemporal(c.tipo) ? c.tipo : TipoCampo::DataHora;
    if (auto d = lerIso(*v, t)) return *d;
    if (auto d = lerDataHoraBr(*v)) return *d;
    throw ErroConversao("'" + *v + "' is not a valid date and time");
}

// ---- Editing ------------------------------------------------------------------------------------------------

void DataSet::adicionar() {
    exigirNavegando();
    // The new row lives only in the buffer, all NULL, until gravar. The cursor's position is
    // unchanged, so cancelar returns to the row that was current.
    d_->buffer.assign(d_->campos.size(), std::nullopt);
    d_->estado = Estado::Inserindo;
}

void DataSet::editar() {
    exigirAberto();
    // Calling this during an edit or an insertion keeps the values entered so far.
    if (d_->estado != Estado::Navegando) return;
    // With no visible row there is nothing to copy, so editing turns into inserting.
    if (d_->visiveis.empty()) {
        adicionar();
        return;
    }
    d_->buffer = d_->linhas[d_->visiveis[d_->pos]];
    d_->estado = Estado::Editando;
}

// The setters reach the buffer through here, which is what stops a write outside edit or insert
// mode.
Linha& DataSet::bufferEdicao() {
    exigirAberto();
    if (d_->estado != Estado::Editando && d_->estado != Estado::Inserindo)
        throw Erro("Dataset not in edit or insert mode");
    return d_->buffer;
}

void DataSet::definirTexto(int indice, std::string_view texto) {
    if (indice < 0 || indice >= numCampos()) throw Erro("Field index out of range");
    Linha& b = bufferEdicao();
    // The conversion runs before the assignment, so the cell keeps its previous value when the
    // text is refused.
    b[static_cast<size_t>(indice)] = armazenarTexto(d_->campos[static_cast<size_t>(indice)], texto);
}

void DataSet::definirTexto(std::string_view campo, std::string_view texto) {
    definirTexto(indiceExigido(campo), texto);
}

void DataSet::definirNulo(std::string_view campo) { definirValor(indiceExigido(campo), std::nullopt); }

void DataSet::definirInteiro(std::string_view campo, long long v) { definirTexto(campo, std::to_string(v)); }

void DataSet::definirReal(std::string_view campo, double v) {
    int i = indiceExigido(campo);
    TipoCampo t = d_->campos[static_cast<size_t>(i)].tipo;
    // Numeric and boolean columns get the "." form, and other columns the text a reader would see,
    // with a comma. An integer column takes 3.0, written as "3", but 2.5 raises ErroConversao.
    if (ehNumerico(t) || t == TipoCampo::Logico)
        definirTexto(i, numeroArmazenado(v));
    else
        definirTexto(i, numeroTexto(numeroArmazenado(v)));
}

void DataSet::definirLogico(std::string_view campo, bool v) {
    int i = indiceExigido(campo);
    TipoCampo t = d_->campos[static_cast<size_t>(i)].tipo;
    definirTexto(i, t == TipoCampo::Logico || ehNumerico(t) ? (v ? "1" : "0") : (v ? "True" : "False"));
}

void DataSet::definirDataHora(std::string_view campo, const DataHora& v) {
    int i = indiceExigido(campo);
    TipoCampo t = d_->campos[static_cast<size_t>(i)].tipo;
    // Going straight to definirValor keeps the milliseconds, which the text written to other
    // columns does not carry.
    if (ehTemporal(t))
        definirValor(i, armazenarDataHora(v, t));
    else
        definirTexto(i, v.temHora() ? textoDataHora(v) : textoData(v));
}

// Stores the value as given, without conversion or checks, so the caller must pass the stored form
// of the column's type. nullopt sets NULL in any column, including text ones, where empty text
// would not.
void DataSet::definirValor(int indice, std::optional<std::string> valorArmazenado) {
    if (indice < 0 || indice >= numCampos()) throw Erro("Field index out of range");
    bufferEdicao()[static_cast<size_t>(indice)] = std::move(valorArmazenado);
}

void DataSet::gravar() {
    exigirAberto();
    size_t linha = 0;
    if (d_->estado == Estado::Inserindo) {
        d_->linhas.push_back(std::move(d_->buffer));
        linha = d_->linhas.size() - 1;
    } else if (d_->estado == Estado::Editando) {
        // The storage index is taken now, because the rebuild below changes the list it comes
        // from.
        linha = d_->visiveis[d_->pos];
        d_->linhas[linha] = std::move(d_->buffer);
    } else {
        return;
    }
    // Must be read before the state is reset two lines further down.
    bool inserido = d_->estado == Estado::Inserindo;
    d_->buffer.clear();
    d_->estado = Estado::Navegando;
    // The new index is higher than the existing ones, so adding it at the end keeps the list in
    // order without testing the other rows.
    if (inserido && !filtrado()) {
        d_->visiveis.push_back(linha);  // appends stay linear on large reads
        d_->pos = d_->visiveis.size() - 1;
    } else {
        // Under a filter the saved row may no longer pass. The cursor then goes to the next
        // visible row, or to the last one if none follows.
        recalcular(true, linha);
    }
    d_->eof = d_->visiveis.empty();
    d_->bof = d_->visiveis.empty();
}

// Does nothing outside edit and insert mode, so other methods call it without checking the state
// first.
void DataSet::cancelar() {
    if (d_->estado != Estado::Editando && d_->estado != Estado::Inserindo) return;
    d_->buffer.clear();
    d_->estado = Estado::Navegando;
}

void DataSet::apagar() {
    exigirAberto();
    // Deleting during an insertion only abandons the new row; no stored row is touched.
    if (d_->estado == Estado::Inserindo) {
        cancelar();
        return;
    }
    // Drops an edit in progress; the row under the cursor is then deleted as a whole.
    cancelar();
    if (d_->visiveis.empty()) throw Erro("Cannot perform this operation on an empty dataset");
    size_t linha = d_->visiveis[d_->pos];
    d_->linhas.erase(d_->linhas.begin() + static_cast<std::ptrdiff_t>(linha));
    // Erasing moves later rows down by one, so the list must be rebuilt. After deleting row 2, the
    // old row 3 has index 2 and becomes current if visible; after deleting the last row the cursor
    // steps back.
    recalcular(true, linha);
    d_->eof = d_->visiveis.empty();
}

// ---- Filter -------------------------------------------------------------------------------------------------

void DataSet::definirFiltro(std::string_view expressao) {
    if (trim(expressao).empty()) {
        desligarFiltro();
        return;
    }
    // Compiled before any state changes, so an expression that raises an error leaves the old
    // filter and a pending edit in place.
    auto expr = filtro::compilar(expressao, *this);
    // Changing the filter throws a pending edit away, unlike navigation, which posts it.
    cancelar();
    d_->filtroTexto = std::string(expressao);
    d_->filtroExpr = std::move(expr);
    d_->filtroPredicado = nullptr;
    recalcular(false);
}

void DataSet::definirFiltro(std::function<bool(const DataSet&)> predicado) {
    cancelar();
    d_->filtroTexto.clear();
    d_->filtroExpr.reset();
    // An empty function counts as no filter, so all rows become visible.
    d_->filtroPredicado = std::move(predicado);
    recalcular(false);
}

void DataSet::desligarFiltro() {
    if (!filtrado()) return;
    cancelar();
    // Remembers the storage index, not the position, so the same row stays current once the hidden
    // ones return: with rows 2 and 5 visible and the cursor on 5, the position goes from 1 to 5.
    size_t linha = d_->visiveis.empty() ? 0 : d_->visiveis[d_->pos];
    d_->filtroTexto.clear();
    d_->filtroExpr.reset();
    d_->filtroPredicado = nullptr;
    recalcular(true, linha);
}

bool DataSet::filtrado() const { return d_->filtroExpr || d_->filtroPredicado; }
const std::string& DataSet::expressaoFiltro() const { return d_->filtroTexto; }

// ---- XML data packet ----------------------------------------------------------------------------------------

namespace {

// Used in both directions: a character's place in this string is its 6-bit value.
const char* kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string paraBase64(std::string_view in) {
    std::string out;
    size_t i = 0;
    while (i + 2 < in.size()) {
        // Three bytes form 24 bits, written as four groups of six. The unsigned casts keep bytes
        // above 127 from being sign-extended over their neighbours.
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
        i += 3;
    }
    // One byte left gives two characters and two "=" signs: "A" is 0x41, whose 6-bit groups are 16
    // and 16, hence "QQ==".
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string deBase64(std::string_view in) {
    std::string out;
    unsigned acc = 0;
    int bits = 0;
    for (char ch : in) {
        const char* p = std::strchr(kBase64, ch);
        // Padding, line breaks and other foreign characters are skipped. The zero test is needed
        // because strchr also finds the string's terminator.
        if (ch == '=' || ch == 0 || !p) continue;
        acc = acc << 6 | static_cast<unsigned>(p - kBase64);
        bits += 6;
        // A byte is written as soon as 8 bits are waiting. Bits left at the end are dropped:
        // "QQ==" carries 12 bits, of which 8 make "A". acc may wrap on long input, since only its
        // low bits are read.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

// Names of elements and attributes without regard to case (older packets vary).
pugi::xml_node filho(pugi::xml_node n, const char* nome) {
    // When nothing matches, an empty node comes back. pugixml allows lookups on empty nodes, so
    // callers can chain them and test at the end.
    for (auto c : n.children())
        if (c.type() == pugi::node_element && iequals(c.name(), nome)) return c;
    return {};
}

pugi::xml_attribute atributo(pugi::xml_node n, const char* nome) {
    for (auto a : n.attributes())
        if (iequals(a.name(), nome)) return a;
    return {};
}

// Must agree with campoDeXml, which reads these names back. Types that share a fieldtype are told
// apart by SUBTYPE: "Money" separates Moeda from Real, and "Text" separates Memo from Binario.
void tipoXml(const DefCampo& c, pugi::xml_node f) {
    auto tipo = [&](const char* t) { f.append_attribute("fieldtype") = t; };
    switch (c.tipo) {
    case TipoCampo::Texto:
        tipo("string");
        f.append_attribute("WIDTH") = std::max(c.tamanho, 1);
        break;
    case TipoCampo::Memo:
        tipo("bin.hex");
        f.append_attribute("SUBTYPE") = "Text";
        break;
    case TipoCampo::Inteiro:
        tipo("i4");
        if (c.autoIncremento) f.append_attribute("SUBTYPE") = "Autoinc";
        break;
    case TipoCampo::InteiroLongo: tipo("i8"); break;
    case TipoCampo::Real: tipo("r8"); break;
    case TipoCampo::Moeda:
        tipo("r8");
        f.append_attribute("SUBTYPE") = "Money";
        break;
    case TipoCampo::Decimal:
        tipo("fixed");
        f.append_attribute("DECIMALS") = c.decimais;
        f.append_attribute("WIDTH") = std::max(c.tamanho, 1);
        break;
    case TipoCampo::Logico: tipo("boolean"); break;
    case TipoCampo::Data: tipo("date"); break;
    case TipoCampo::Hora: tipo("time"); break;
    case TipoCampo::DataHora: tipo("dateTime"); break;
    case TipoCampo::Binario:
        tipo("bin.hex");
        f.append_attribute("SUBTYPE") = "Binary";
        break;
    }
}

DefCampo campoDeXml(pugi::xml_node f) {
    DefCampo c;
    c.nome = atributo(f, "attrname").value();
    if (c.nome.empty()) throw ErroConversao("A FIELD of the data packet has no attrname");
    // Type names are compared in lower case. A missing attribute gives an empty string, which ends
    // in the text branch below.
    std::string tipo = lower(atributo(f, "fieldtype").value());
    std::string sub = lower(atributo(f, "SUBTYPE").value());
    c.tamanho = atributo(f, "WIDTH").as_int(0);
    c.decimais = atributo(f, "DECIMALS").as_int(0);
    if (tipo == "string" || tipo == "string.uni") {
        c.tipo = TipoCampo::Texto;
    } else if (tipo == "i1" || tipo == "ui1" || tipo == "i2" || tipo == "ui2" || tipo == "i4" || tipo == "ui4") {
        c.tipo = TipoCampo::Inteiro;
        c.autoIncremento = sub == "autoinc";
        // A WIDTH given for an integer is ignored.
        c.tamanho = 0;
    } else if (tipo == "i8" || tipo == "ui8") {
        c.tipo = TipoCampo::InteiroLongo;
        c.tamanho = 0;
    } else if (tipo == "r4" || tipo == "r8") {
        c.tipo = sub == "money" ? TipoCampo::Moeda : TipoCampo::Real;
    } else if (tipo == "fixed" || tipo == "fixedfmt") {
        c.tipo = TipoCampo::Decimal;
    } else if (tipo == "boolean") {
        c.tipo = TipoCampo::Logico;
    } else if (tipo == "date") {
        c.tipo = TipoCampo::Data;
    } else if (tipo == "time") {
        c.tipo = TipoCampo::Hora;
    } else if (tipo == "datetime" || tipo == "sqldatetime") {
        c.tipo = TipoCampo::DataHora;
    } else if (tipo == "bin.hex") {
        // Without one of these text subtypes the content is treated as binary and its values are
        // decoded from base64.
        c.tipo = (sub == "text" || sub == "widetext" || sub == "fmtmemo") ? TipoCampo::Memo : TipoCampo::Binario;
    } else {
        c.tipo = TipoCampo::Texto;  // a type this system does not use: kept as its text
    }
    return c;
}

// "hh:nn:ss" optionally followed by milliseconds with or without the dot ("10:15:00000", "10:15:00.000").
bool horaXml(std::string_view s, DataHora& d) {
    if (s.size() < 8) return false;
    std::string h(s.substr(0, 8));
    std::string resto(s.substr(8));
    // Both spellings are brought to the one lerHora reads: "10:15:00000" splits into "10:15:00"
    // and "000" and becomes "10:15:00.000".
    if (!resto.empty() && resto[0] == '.') resto.erase(0, 1);
    if (!resto.empty()) h += "." + resto;
    return lerHora(h, d);
}

Celula valorDeXml(const DefCampo& c, std::string_view s) {
    auto falha = [&]() -> Celula {
        throw ErroConversao("Invalid value '" + std::string(s) + "' for the field " + c.nome + " in the data packet");
    };
    switch (c.tipo) {
    case TipoCampo::Logico: {
        std::string u = upper(trim(s));
        // Unlike armazenarTexto, an unknown word does not fail here; it is stored as "0".
        return std::string(u == "TRUE" || u == "1" ? "1" : "0");
    }
    case TipoCampo::Data:
    case TipoCampo::DataHora: {
        DataHora d;
        // The compact form "20240305" is tried first. "2024-03-05" fails at the month, which would
        // be "-0", and is then read as ISO.
        if (s.size() < 8 || !lerNumero(s.substr(0, 4), d.ano) || !lerNumero(s.substr(4, 2), d.mes) ||
            !lerNumero(s.substr(6, 2), d.dia) || !ehData(d.ano, d.mes, d.dia)) {
            if (auto iso = lerIso(s, c.tipo)) return armazenarDataHora(*iso, c.tipo);
            return falha();
        }
        // A time after the date must be valid even for a date column, where armazenarDataHora then
        // drops it.
        if (s.size() > 8) {
            if (s[8] != 'T' && s[8] != ' ') return falha();
            if (!horaXml(s.substr(9), d)) return falha();
        }
        return armazenarDataHora(d, c.tipo);
    }
    case TipoCampo::Hora: {
        DataHora d;
        if (!horaXml(s, d)) return falha();
        return armazenarDataHora(d, c.tipo);
    }
    case TipoCampo::Binario: return deBase64(s);
    case TipoCampo::Inteiro:
    case TipoCampo::InteiroLongo:
    case TipoCampo::Real:
    case TipoCampo::Moeda:
    case TipoCampo::Decimal: {
        // An empty attribute is an error for a number, since NULL is expressed by leaving the
        // attribute out.
        auto n = normalizarNumero(s);
        if (!n) return falha();
        return *n;
    }
    default: return std::string(s);
    }
}

// The inverse of valorDeXml. Milliseconds take three digits with no dot, so "2024-03-05 10:15:00"
// becomes "20240305T10:15:00000".
std::string valorParaXml(const DefCampo& c, const std::string& v) {
    switch (c.tipo) {
    case TipoCampo::Logico: return v == "1" ? "TRUE" : "FALSE";
    case TipoCampo::Data:
    case TipoCampo::DataHora:
    case TipoCampo::Hora: {
        auto d = lerIso(v, c.tipo);
        // A stored date that does not parse is written unchanged, so saving does not fail because
        // of it.
        if (!d) return v;
        char b[40];
        if (c.tipo == TipoCampo::Data)
            std::snprintf(b, sizeof b, "%04d%02d%02d", d->ano, d->mes, d->dia);
        else if (c.tipo == TipoCampo::Hora)
            std::snprintf(b, sizeof b, "%02d:%02d:%02d%03d", d->hora, d->minuto, d->segundo, d->milissegundo);
        else
            std::snprintf(b, sizeof b, "%04d%02d%02dT%02d:%02d:%02d%03d", d->ano, d->mes, d->dia, d->hora, d->minuto,
                          d->segundo, d->milissegundo);
        return b;
    }
    case TipoCampo::Binario: return paraBase64(v);
    default: return v;
    }
}

}  // namespace

std::string DataSet::paraXml() const {
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("standalone") = "yes";
    auto raiz = doc.append_child("DATAPACKET");
    raiz.append_attribute("Version") = "2.0";
    auto meta = raiz.append_child("METADATA");
    auto fields = meta.append_child("FIELDS");
    for (const auto& c : d_->campos) {
        auto f = fields.append_child("FIELD");
        f.append_attribute("attrname") = c.nome.c_str();
        tipoXml(c, f);
    }
    meta.append_child("PARAMS");
    auto rows = raiz.append_child("ROWDATA");
    // Walks the stored rows, not the visible ones, so a filter does not limit what is saved. A row
    // still being edited or inserted is not included as it stands in the buffer.
    for (const auto& l : d_->linhas) {
        auto r = rows.append_child("ROW");
        // A NULL cell gets no attribute, while an empty string gets an empty one; deXml relies on
        // that difference.
        for (size_t i = 0; i < d_->campos.size(); ++i)
            if (l[i]) r.append_attribute(d_->campos[i].nome.c_str()) = valorParaXml(d_->campos[i], *l[i]).c_str();
    }
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

// The packet is built completely in memory before the file is written.
void DataSet::salvarXml(const std::filesystem::path& arquivo) const { escreverArquivoDuravel(arquivo, paraXml()); }

void DataSet::deXml(std::string_view xml) {
    pugi::xml_document doc;
    auto r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_auto);
    if (!r) throw ErroConversao(std::string("Invalid data packet: ") + r.description());
    auto raiz = filho(doc, "DATAPACKET");
    auto meta = filho(raiz, "METADATA");
    auto fields = filho(meta, "FIELDS");
    // The lookups above may have worked on empty nodes, so one test here covers a missing element
    // at any of the three levels.
    if (!raiz || !meta || !fields) throw ErroConversao("Invalid data packet: DATAPACKET/METADATA/FIELDS missing");
    std::vector<DefCampo> campos;
    for (auto f : fields.children())
        if (f.type() == pugi::node_element && iequals(f.name(), "FIELD")) campos.push_back(campoDeXml(f));
    if (campos.empty()) throw ErroConversao("Invalid data packet: no FIELD");
    std::vector<Linha> linhas;
    // A packet without ROWDATA is accepted and gives an open dataset with no rows.
    for (auto row : filho(raiz, "ROWDATA").children()) {
        if (row.type() != pugi::node_element || !iequals(row.name(), "ROW")) continue;
        // Cells start as NULL and are filled only where the row has an attribute of the field's
        // name. Attributes that match no field are ignored.
        Linha l(campos.size());
        for (size_t i = 0; i < campos.size(); ++i) {
            auto a = atributo(row, campos[i].nome.c_str());
            if (a) l[i] = valorDeXml(campos[i], a.value());
        }
        linhas.push_back(std::move(l));
    }
    // Reached only when every field and value has converted. The present rows, filter and cursor
    // are replaced here and not earlier.
    carregar(std::move(campos), std::move(linhas));
}

void DataSet::carregarXml(const std::filesystem::path& arquivo) { deXml(lerArquivoRegular(arquivo)); }

}  // namespace zarn
