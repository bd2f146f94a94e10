/*
 * Reads a table strictly forward, holding one block of records in memory. Construction opens the
 * file, checks the header and sizes the block, and it either finishes or closes the file and
 * throws. After that proximo() steps through the block, refilling it through carregarBloco(), and
 * points atual_ at the flag byte of the current record. The field getters slice that record
 * through bruto() and convert the slice, so a view they return is valid only until the next
 * proximo().
 */
#include "dbf/DbfReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {

// Bytes read ahead per block: whole records, at least one.
constexpr std::size_t kBytesPorBloco = 1 << 20;

// The length test comes first because size() - 4 would wrap on a shorter name. "prd" becomes
// "prd.dbf", while "PRD.DBF" is kept as it is.
std::string nomeTabela(std::string_view tabela) {
    std::string n(tabela);
    if (n.size() < 4 || !iequals(std::string_view(n).substr(n.size() - 4), ".dbf")) n += ".dbf";
    return n;
}

}  // namespace

std::filesystem::path DbfReader::localizar(const std::filesystem::path& pasta, std::string_view tabela) {
    // Any entry but a folder is the table: a link or another kind of file under its name is found here and
    // refused when it is opened, with the reason.
    const std::string nome = nomeTabela(tabela);
    // With the error_code forms a folder that cannot be listed ends the search with an empty path
    // instead of a filesystem exception.
    std::error_code ec;
    auto tabelaAqui = [](const std::filesystem::path& p) {
        std::error_code e;
        // symlink_status looks at the link itself, so even a link whose target is gone counts as
        // existing.
        const auto st = std::filesystem::symlink_status(p, e);
        return std::filesystem::exists(st) && !std::filesystem::is_directory(st);
    };
    const auto exato = pasta / nome;
    // The exact spelling wins over names that differ only in case, and it spares listing the
    // folder. Among several other spellings, the first in directory order is taken, and that order
    // is not defined.
    if (tabelaAqui(exato)) return exato;
    for (std::filesystem::directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        if (iequals(it->path().filename().string(), nome) && tabelaAqui(it->path())) return it->path();
    }
    return {};
}

DbfReader::DbfReader(const std::filesystem::path& arquivo, CodePage semIdioma) : arquivo_(arquivo) {
    abrirOuFechar(semIdioma);
}

DbfReader::DbfReader(const std::filesystem::path& pasta, std::string_view tabela, CodePage semIdioma) {
    arquivo_ = localizar(pasta, tabela);
    if (arquivo_.empty()) throw ErroArquivo("table " + nomeTabela(tabela) + " not found in " + pasta.string());
    abrirOuFechar(semIdioma);
}

// A constructor that throws runs no destructor: a damaged table must not keep its file open.
void DbfReader::abrirOuFechar(CodePage semIdioma) {
    try {
        abrir(semIdioma);
    } catch (...) {
        if (f_) std::fclose(f_);
        f_ = nullptr;
        throw;
    }
}

DbfReader::~DbfReader() {
    if (f_) std::fclose(f_);
}

void DbfReader::abrir(CodePage semIdioma) {
    const std::string nome = arquivo_.filename().string();
    // The ERP's folder is shared: a link under a table's name is refused, never read through.
    ArquivoAberto aberto;
    std::string motivo;
    if (!abrirRegular(arquivo_, aberto, motivo)) throw ErroArquivo(nome + ": cannot be opened (" + motivo + ")");
    const auto tamanho = static_cast<std::uintmax_t>(aberto.info.st_size);
    f_ = ::fdopen(aberto.descritor.fd(), "rb");
    if (!f_) throw ErroArquivo(nome + ": cannot be opened (" + std::strerror(errno) + ")");
    // From here the FILE owns the descriptor and fclose() closes it. Without letting go here, it
    // would be closed twice. When fdopen() fails, ownership is still with aberto.
    aberto.descritor.soltar();

    unsigned char fixo[dbf::kTamCabecalho];
    if (tamanho < dbf::kTamCabecalho || std::fread(fixo, 1, sizeof fixo, f_) != sizeof fixo)
        throw ErroArquivo(nome + ": damaged header (file of " + std::to_string(tamanho) + " bytes)");
    cab_ = lerCabecalho(fixo);
    // The lower bound keeps the unsigned subtraction below from wrapping or giving zero. The upper
    // bound keeps a damaged length from asking for more memory than the file has bytes.
    if (cab_.tamCabecalho <= dbf::kTamCabecalho || cab_.tamCabecalho > tamanho)
        throw ErroArquivo(nome + ": damaged header (header length " + std::to_string(cab_.tamCabecalho) + ")");

    // Reading the rest of the header leaves the stream at byte tamCabecalho, where the first
    // record starts. carregarBloco() depends on this, as it never seeks.
    std::vector<unsigned char> resto(cab_.tamCabecalho - dbf::kTamCabecalho);
    if (std::fread(resto.data(), 1, resto.size(), f_) != resto.size())
        throw ErroArquivo(nome + ": damaged header (cut short)");
    campos_ = lerDescritores(resto.data(), resto.size(), nome);
    validarEstrutura(cab_, campos_, tamanho, nome);
    cp_ = codePageDoIdioma(cab_.idioma, semIdioma);

    // Read-ahead of up to 1 MiB of records, no more than the table holds.
    const std::size_t porBloco =
        std::clamp<std::size_t>(cab_.registros, 1, std::max<std::size_t>(1, kBytesPorBloco / cab_.tamRegistro));
    // With 200-byte records a block holds 1048576 / 200 = 5242 records. A table of 10 records gets
    // a block of 10, and an empty table still gets room for one.
    bloco_.resize(porBloco * cab_.tamRegistro);
}

// Called when the block is used up, so lidos_ then equals the records already taken from the
// stream and the difference is what is left to read.
bool DbfReader::carregarBloco() {
    const std::uint32_t restantes = cab_.registros - lidos_;
    if (restantes == 0) return false;
    const std::size_t querer = std::min<std::size_t>(restantes, bloco_.size() / cab_.tamRegistro);
    const std::size_t bytes = querer * cab_.tamRegistro;
    const std::size_t obtidos = std::fread(bloco_.data(), 1, bytes, f_);
    // The message names the first record that is not whole. With lidos_ at 5242, 200-byte records
    // and 450 bytes obtained, two are whole and record 5245 is reported.
    if (obtidos != bytes)
        throw ErroArquivo(arquivo_.filename().string() + ": truncated at record " +
                          std::to_string(lidos_ + obtidos / cab_.tamRegistro + 1) + " of " +
                          std::to_string(cab_.registros));
    noBloco_ = querer;
    posBloco_ = 0;
    return true;
}

bool DbfReader::proximo() {
    while (true) {
        if (posBloco_ == noBloco_ && !carregarBloco()) {
            atual_ = nullptr;
            return false;
        }
        const char* r = bloco_.data() + posBloco_ * cab_.tamRegistro;
        ++posBloco_;
        // Counted before the deleted test, so numeroAtual() is the place in the file: if record 1
        // is deleted, the first call stops with lidos_ at 2.
        ++lidos_;
        if (r[0] == dbf::kApagado) continue;
        if (r[0] != dbf::kAtivo) {
            const std::uint32_t danificado = lidos_;  // the number, from 1, of the record just read
            atual_ = nullptr;
            // Equal block positions force a refill on the next call, and lidos_ at the full count
            // makes that refill return false. A caller that catches the error and goes on
            // therefore sees the end of the table.
            posBloco_ = noBloco_ = 0;
            lidos_ = cab_.registros;  // nothing more is read from a damaged file
            throw ErroArquivo(arquivo_.filename().string() + ": damaged record " + std::to_string(danificado) +
                              " (flag byte " + std::to_string(static_cast<unsigned char>(r[0])) + ")");
        }
        atual_ = r;
        return true;
    }
}

int DbfReader::indice(std::string_view nome) const {
    const int i = indiceCampo(campos_, nome);
    if (i < 0) throw ErroArquivo(arquivo_.filename().string() + ": no field " + std::string(nome));
    return i;
}

const DbfCampo& DbfReader::campo(int i) const {
    if (i < 0 || static_cast<std::size_t>(i) >= campos_.size())
        throw ErroArquivo(arquivo_.filename().string() + ": no field number " + std::to_string(i));
    return campos_[static_cast<std::size_t>(i)];
}

std::string_view DbfReader::bruto(int i) const {
    // The index is checked even when there is no current record, so a wrong position throws
    // instead of passing for a blank field.
    const DbfCampo& c = campo(i);
    if (!atual_) return {};
    return std::string_view(atual_ + c.deslocamento, c.tamanho);
}

// Filling the caller's string lets a loop over many records reuse its storage.
void DbfReader::texto(int i, std::string& saida) const {
    saida.clear();
    const std::string_view b = bruto(i);
    if (campo(i).tipo == 'C')
        paraUtf8(semBrancosFinais(b), cp_, saida);
    else
        saida.assign(trim(b));  // numbers, dates and logicals as their text, without the padding
}

std::string DbfReader::texto(int i) const {
    std::string s;
    texto(i, s);
    return s;
}

std::string DbfReader::textoNumero(int i) const { return std::string(vistaNumero(i)); }

std::string_view DbfReader::vistaNumero(int i) const {
    try {
        // The qualification is needed: inside the class the plain name finds the member, not the
        // free function that does the parsing. The catch adds the file, field and record to its
        // message.
        return zarn::vistaNumero(bruto(i));
    } catch (const ErroConversao& e) {
        throw ErroConversao(arquivo_.filename().string() + ", field " + campo(i).nome + ", record " +
                            std::to_string(lidos_) + ": " + e.what());
    }
}

std::optional<double> DbfReader::numero(int i) const {
    const std::string_view t = vistaNumero(i);
    if (t.empty()) return std::nullopt;
    double v = 0;
    // from_chars accepts a minus sign but not a plus, so a leading '+' is stepped over. The empty
    // test above makes t[0] valid.
    const char* ini = t.data() + (t[0] == '+' ? 1 : 0);
    auto [fim, ec] = std::from_chars(ini, t.data() + t.size(), v);
    // from_chars stops at the first character it cannot use, so the whole text must be consumed
    // for the number to count. A lone "+" fails here as well.
    if (ec != std::errc() || fim != t.data() + t.size())
        throw ErroConversao(arquivo_.filename().string() + ", field " + campo(i).nome + ": invalid number '" +
                            std::string(t) + "'");
    return v;
}

std::optional<DbfData> DbfReader::data(int i) const {
    try {
        return lerData(bruto(i));
    } catch (const ErroConversao& e) {
        throw ErroConversao(arquivo_.filename().string() + ", field " + campo(i).nome + ", record " +
                            std::to_string(lidos_) + ": " + e.what());
    }
}

std::optional<bool> DbfReader::logico(int i) const { return lerLogico(bruto(i)); }

}  // namespace zarn
