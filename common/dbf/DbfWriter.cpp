/*
 * Appends records to a table by position, leaving the existing ones untouched. append() starts a
 * blank record, the setters fill its fixed-width fields, and post() moves it to a buffer that
 * descarregar() writes out when it grows large and at closing. The record count in memory includes
 * buffered records, but the header on disk changes only in fechar(), after the data, so fechar()
 * must be called for the new records to count. criar() stands apart and writes a complete empty
 * table.
 */
#include "dbf/DbfWriter.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <utility>

#include "base/Errors.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {

// A threshold for writing, not a cap: the buffer passes it by up to one record before it is
// flushed.
constexpr std::size_t kLimiteBuffer = 1 << 20;

void dataDeHoje(DbfCabecalho& c) {
    // Local date, not UTC. tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024
    // and 1.
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    localtime_r(&t, &tm);
    c.ano = tm.tm_year + 1900;
    c.mes = tm.tm_mon + 1;
    c.dia = tm.tm_mday;
}

bool numerico(char tipo) { return tipo == 'N' || tipo == 'F'; }

bool ascii(std::string_view s) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// `texto` right-aligned in `destino` of `tamanho` bytes; ErroConversao when it does not fit.
void alinharADireita(std::string_view texto, char* destino, std::size_t tamanho, const std::string& campo) {
    // A number is refused rather than cut, since losing digits would change its value. The test
    // also keeps the subtraction below from wrapping. "12.50" in a width of 8 gets three blanks
    // before it.
    if (texto.size() > tamanho)
        throw ErroConversao("number " + std::string(texto) + " does not fit field " + campo + " of width " +
                            std::to_string(tamanho));
    std::memset(destino, ' ', tamanho - texto.size());
    std::memcpy(destino + (tamanho - texto.size()), texto.data(), texto.size());
}

}  // namespace

DbfWriter::DbfWriter(const std::filesystem::path& arquivo) : arquivo_(arquivo) {
    const std::string nome = arquivo.filename().string();
    ArquivoAberto aberto = abrirRegularParaEscrever(arquivo);
    // fd_ is a finished member from here on, so its destructor runs even if a later check makes
    // this constructor throw.
    fd_ = std::move(aberto.descritor);
    const auto tamanho = static_cast<std::uintmax_t>(aberto.info.st_size);

    unsigned char fixo[dbf::kTamCabecalho];
    lerEm(0, fixo, sizeof fixo, "has no dBASE header");
    cabecalho_ = lerCabecalho(fixo);
    for (std::uint64_t pos = sizeof fixo;; pos += dbf::kTamDescritor) {
        unsigned char d[dbf::kTamDescritor];
        // One byte is read first because the terminator takes the place of a descriptor. Asking
        // for a whole descriptor there could run past the end of a table without records. The loop
        // cannot run forever, as lerEm() throws at the end of the file.
        lerEm(pos, d, 1, "header not terminated");
        if (d[0] == static_cast<unsigned char>(dbf::kFimCabecalho)) break;
        lerEm(pos + 1, d + 1, dbf::kTamDescritor - 1, "header not terminated");
        campos_.push_back(lerDescritor(d));
    }
    if (campos_.empty()) throw ErroArquivo("Table \"" + nome + "\" has no fields");
    calcularDeslocamentos(campos_);
    validarEstrutura(cabecalho_, campos_, tamanho, nome);
    codePage_ = codePageDoIdioma(cabecalho_.idioma);
    aberto_ = true;
}

// Reads exactly n bytes or throws. pread may return fewer than asked, so the loop goes on from
// where it stopped, and a return of 0 means the file ended first, reported with the text in
// `falta`.
void DbfWriter::lerEm(std::uint64_t pos, void* dados, std::size_t n, const char* falta) {
    auto* p = static_cast<unsigned char*>(dados);
    while (n > 0) {
        const ssize_t lidos = ::pread(fd_.fd(), p, n, static_cast<off_t>(pos));
        if (lidos < 0 && errno == EINTR) continue;
        if (lidos < 0) throw ErroArquivo("Cannot read table \"" + arquivo_.string() + "\": " + std::strerror(errno));
        if (lidos == 0) throw ErroArquivo("Table \"" + arquivo_.filename().string() + "\" " + falta);
        p += lidos;
        pos += static_cast<std::uint64_t>(lidos);
        n -= static_cast<std::size_t>(lidos);
    }
}

void DbfWriter::gravarEm(std::uint64_t pos, const void* dados, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(dados);
    while (n > 0) {
        const ssize_t escritos = ::pwrite(fd_.fd(), p, n, static_cast<off_t>(pos));
        if (escritos < 0 && errno == EINTR) continue;
        // A return of 0 sets no errno, so EIO stands in for it. Treating it as a failure also
        // keeps the loop from spinning without progress.
        if (escritos <= 0)
            throw ErroArquivo("Cannot write table \"" + arquivo_.string() +
                              "\": " + std::strerror(escritos < 0 ? errno : EIO));
        p += escritos;
        pos += static_cast<std::uint64_t>(escritos);
        n -= static_cast<std::size_t>(escritos);
    }
}

DbfWriter::~DbfWriter() = default;  // without fechar() the header keeps its old count: nothing new is seen

int DbfWriter::campo(std::string_view nome) const {
    int i = indiceCampo(campos_, nome);
    if (i < 0)
        throw ErroArquivo("Field \"" + std::string(nome) + "\" not found in table \"" + arquivo_.filename().string() +
                          "\"");
    return i;
}

void DbfWriter::append() {
    if (!aberto_) throw ErroArquivo("Table \"" + arquivo_.filename().string() + "\" is closed");
    // Starts over from blanks, so a record that was begun but not posted is dropped.
    registro_.assign(cabecalho_.tamRegistro, ' ');
    registro_[0] = dbf::kAtivo;
}

// An empty registro_ is the sign that no record is being appended. The setters call this before
// they index campos_ or write into the record.
void DbfWriter::exigirRegistro(int campo) const {
    if (registro_.empty()) throw ErroArquivo("No record is being appended to \"" + arquivo_.filename().string() + "\"");
    if (campo < 0 || static_cast<std::size_t>(campo) >= campos_.size())
        throw ErroArquivo("Field index out of range in \"" + arquivo_.filename().string() + "\"");
}

// Copies exactly the field's width, so `bytes` must be at least that long.
void DbfWriter::gravarCampo(int campo, std::string_view bytes) {
    const DbfCampo& c = campos_[campo];
    registro_.replace(c.deslocamento, c.tamanho, bytes.data(), c.tamanho);
}

void DbfWriter::setTexto(int campo, std::string_view utf8) {
    exigirRegistro(campo);
    const DbfCampo& c = campos_[campo];
    if (numerico(c.tipo)) {
        // A text given to a number field is taken as a decimal number ("" is null).
        std::string t(semBrancosFinais(utf8));
        if (t.find_first_not_of(' ') == std::string::npos) return setNulo(campo);
        const std::optional<double> v = lerReal(t);
        if (!v) throw ErroConversao("'" + t + "' is not a valid number for field " + c.nome);
        // Going through setNumero() applies the field's decimals and width check to text too:
        // "3.14159" in a field with 2 decimals is stored as 3.14.
        return setNumero(campo, *v);
    }
    // Text is cut to the field's width and blank-padded; plain ASCII needs no conversion.
    const std::string convertido = ascii(utf8) ? std::string() : deUtf8(utf8, codePage_);
    const std::string_view bytes = convertido.empty() ? utf8 : std::string_view(convertido);
    // The cut counts bytes after conversion: "São" is 4 bytes in UTF-8 but 3 in cp1252, so it fits
    // a width of 3 whole.
    const std::size_t n = std::min<std::size_t>(bytes.size(), c.tamanho);
    char* destino = registro_.data() + c.deslocamento;
    std::memcpy(destino, bytes.data(), n);
    std::memset(destino + n, ' ', c.tamanho - n);
}

void DbfWriter::setInteiro(int campo, long long valor) {
    exigirRegistro(campo);
    const DbfCampo& c = campos_[campo];
    char buf[48];
    // The integer is never turned into a double, so values beyond 2^53 keep all their digits. The
    // longest long long takes 20 characters, which fits the 24 allowed.
    char* fim = std::to_chars(buf, buf + 24, valor).ptr;
    if (!numerico(c.tipo)) return setTexto(campo, std::string_view(buf, fim - buf));
    if (c.decimais > 0) {
        *fim++ = '.';
        // Zeros are limited to the room left in buf. The value 5 in a field with 2 decimals
        // becomes "5.00".
        const std::size_t zeros = std::min<std::size_t>(c.decimais, buf + sizeof buf - fim);
        std::memset(fim, '0', zeros);
        fim += zeros;
    }
    alinharADireita(std::string_view(buf, fim - buf), registro_.data() + c.deslocamento, c.tamanho, c.nome);
}

void DbfWriter::setNumero(int campo, std::optional<double> valor) {
    exigirRegistro(campo);
    const DbfCampo& c = campos_[campo];
    // to_chars would write infinities and NaN as words, which have no place in a number field.
    if (valor && !std::isfinite(*valor)) throw ErroConversao("Value out of range for field " + c.nome);
    if (!numerico(c.tipo)) {
        if (!valor) return setNulo(campo);
        return gravarCampo(campo, formatarTexto(textoFixo(*valor, c.decimais), c.tamanho));
    }
    if (!valor) return setNulo(campo);
    // Fixed notation with the field's decimals, rounded as printf's "%.*f" rounds.
    char buf[400];
    // An exact tie goes to the even digit: 0.125 with 2 decimals gives "0.12". If the digits do
    // not fit buf, to_chars reports an error and the value is refused.
    auto r = std::to_chars(buf, buf + sizeof buf, *valor, std::chars_format::fixed, c.decimais);
    if (r.ec != std::errc()) throw ErroConversao("Value out of range for field " + c.nome);
    alinharADireita(std::string_view(buf, r.ptr - buf), registro_.data() + c.deslocamento, c.tamanho, c.nome);
}

void DbfWriter::setNulo(int campo) {
    exigirRegistro(campo);
    std::memset(registro_.data() + campos_[campo].deslocamento, ' ', campos_[campo].tamanho);
}

void DbfWriter::post() {
    if (registro_.empty()) throw ErroArquivo("No record is being appended to \"" + arquivo_.filename().string() + "\"");
    // Checked before anything changes, as one more would wrap the 32-bit count to zero.
    if (cabecalho_.registros == UINT32_MAX) throw ErroArquivo("Table \"" + arquivo_.filename().string() + "\" is full");
    buffer_ += registro_;
    // Clearing marks that no record is open, so a second post() without append() throws instead of
    // adding the row twice.
    registro_.clear();
    ++cabecalho_.registros;
    if (buffer_.size() >= kLimiteBuffer) descarregar();
}

std::string DbfWriter::retirar() {
    if (registro_.empty()) throw ErroArquivo("No record is being appended to \"" + arquivo_.filename().string() + "\"");
    // exchange leaves registro_ definitely empty, which a plain move does not promise. The count
    // is untouched, so the row is not part of the table until it is posted.
    return std::exchange(registro_, std::string());
}

void DbfWriter::post(std::string registro) {
    if (registro.size() != cabecalho_.tamRegistro || !aberto_)
        throw ErroArquivo("A record that is not of table \"" + arquivo_.filename().string() + "\"");
    // Takes the place of any record still being appended, then follows the same path as post().
    registro_ = std::move(registro);
    post();
}

void DbfWriter::descarregar() {
    if (buffer_.empty()) return;
    // Records go after the ones already counted, over the old end-of-file marker.
    const std::uint32_t escritos =
        cabecalho_.registros - static_cast<std::uint32_t>(buffer_.size() / cabecalho_.tamRegistro);
    // With 105 records counted and 5 in the buffer, 100 are on disk. For a 321-byte header and
    // 200-byte records, writing starts at 321 + 100 * 200 = 20321. The 64-bit casts keep the
    // product from wrapping.
    const std::uint64_t pos = std::uint64_t(cabecalho_.tamCabecalho) + std::uint64_t(escritos) * cabecalho_.tamRegistro;
    gravarEm(pos, buffer_.data(), buffer_.size());
    // Cleared only once the write has succeeded, because the buffer's size is what tells which
    // counted records are not on disk yet.
    buffer_.clear();
}

void DbfWriter::fechar() {
    if (!aberto_) return;
    // Set before any writing, so a close that failed is not tried again by a second call. A record
    // that was not posted is discarded below.
    aberto_ = false;
    registro_.clear();
    descarregar();
    const std::uint64_t fim =
        std::uint64_t(cabecalho_.tamCabecalho) + std::uint64_t(cabecalho_.registros) * cabecalho_.tamRegistro;
    const char marca = dbf::kFimArquivo;
    gravarEm(fim, &marca, 1);
    dataDeHoje(cabecalho_);
    unsigned char fixo[dbf::kTamCabecalho];
    lerEm(0, fixo, sizeof fixo, "has no dBASE header");  // keeps the reserved bytes of the template
    // Starts from the header on disk and replaces only the date and the count.
    DbfCabecalho atual = lerCabecalho(fixo);
    atual.ano = cabecalho_.ano;
    atual.mes = cabecalho_.mes;
    atual.dia = cabecalho_.dia;
    atual.registros = cabecalho_.registros;
    unsigned char novo[dbf::kTamCabecalho];
    gravarCabecalho(atual, novo);
    // Bytes 12-31 (reserved, language byte) are those of the template.
    for (std::size_t i = 12; i < dbf::kTamCabecalho; ++i) novo[i] = fixo[i];
    // Written after the records and the marker: if one of those writes fails, the old count still
    // stands and the new records are not seen.
    gravarEm(0, novo, sizeof novo);
    // Drops anything a template held after its marker.
    if (::ftruncate(fd_.fd(), static_cast<off_t>(fim + 1)) != 0)
        throw ErroArquivo("Cannot write table \"" + arquivo_.string() + "\": " + std::strerror(errno));
    // Closed by hand because close() can report a write error that was held back, and a destructor
    // could not pass it on.
    const int fd = fd_.soltar();
    if (::close(fd) != 0)
        throw ErroArquivo("Cannot write table \"" + arquivo_.string() + "\": " + std::strerror(errno));
}

void DbfWriter::criar(const std::filesystem::path& arquivo, std::vector<DbfCampo> campos, CodePage cp) {
    calcularDeslocamentos(campos);
    DbfCabecalho c;
    c.versao = dbf::kVersaoSemMemo;
    dataDeHoje(c);
    c.registros = 0;
    c.idioma = idiomaDoCodePage(cp);
    std::string bytes = serializarCabecalho(c, campos);
    // With no records the marker comes right after the header, the same position where the first
    // appended record will later overwrite it.
    bytes += dbf::kFimArquivo;
    ArquivoNovo novo(arquivo);
    novo.escrever(bytes);
    // `arquivo` is replaced only at this step, when the complete table has been written.
    novo.publicar();
}

}  // namespace zarn
