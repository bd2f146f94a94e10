/*
 * Translates between the bytes of a DBF table and its header, field descriptors and field values.
 * When reading, lerCabecalho and lerDescritores only extract what is stored; validarEstrutura then
 * has to confirm that the lengths agree with each other and with the file size before records are
 * located by them. When writing, serializarCabecalho derives the lengths from the fields, so
 * header and descriptors cannot disagree. The value functions work on the raw bytes of a single
 * field and use an empty optional, or empty text for numbers, for null.
 */
#include "dbf/DbfFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/Errors.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {

// Numbers are assembled byte by byte, least significant first, so the result depends neither on
// the host's byte order nor on the alignment of p.
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

std::string nomeArquivo(std::string_view nome) { return nome.empty() ? std::string("DBF") : std::string(nome); }

bool versaoConhecida(std::uint8_t v) {
    // dBASE III/IV (with or without memo, with SQL tables) and the FoxPro forms with the same descriptors;
    // not dBASE 7 (0x04, longer descriptors) nor dBASE II (0x02).
    if ((v & 0x07) == 0x03) return true;
    // The mask above looks at the low three bits only, so 0x83 and 0x8B pass it. Values such as
    // 0x30 (low bits 0) and 0xF5 (low bits 5) have to be listed; 0xFB would pass the mask as well.
    return v == 0x30 || v == 0x31 || v == 0x32 || v == 0xF5 || v == 0xFB;
}

bool digito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

DbfCabecalho lerCabecalho(const unsigned char* b) {
    DbfCabecalho c;
    c.versao = b[0];
    c.ano = 1900 + b[1];
    c.mes = b[2];
    c.dia = b[3];
    c.registros = le32(b + 4);
    c.tamCabecalho = le16(b + 8);
    c.tamRegistro = le16(b + 10);
    c.idioma = b[29];
    return c;
}

// Clears all 32 bytes first, so the positions not assigned below are zero whatever the buffer
// held.
void gravarCabecalho(const DbfCabecalho& c, unsigned char* b) {
    std::memset(b, 0, dbf::kTamCabecalho);
    b[0] = c.versao;
    // One byte holds the year, so it is clamped to 1900 through 2155 instead of wrapping round.
    const int yy = c.ano - 1900;
    b[1] = static_cast<unsigned char>(yy < 0 ? 0 : (yy > 255 ? 255 : yy));
    b[2] = static_cast<unsigned char>(c.mes);
    b[3] = static_cast<unsigned char>(c.dia);
    put32(b + 4, c.registros);
    put16(b + 8, c.tamCabecalho);
    put16(b + 10, c.tamRegistro);
    b[29] = c.idioma;
}

DbfCampo lerDescritor(const unsigned char* b) {
    DbfCampo f;
    std::size_t n = 0;
    while (n < dbf::kTamNome && b[n] != 0) ++n;
    // A name that fills all 11 bytes has no NUL, which is why the length is passed explicitly.
    f.nome = std::string(semBrancosFinais(std::string_view(reinterpret_cast<const char*>(b), n)));
    f.tipo = static_cast<char>(b[11]);
    f.tamanho = b[16];
    f.decimais = b[17];
    return f;
}

// Each turn checks for the end of the buffer, then the terminator, then room for a whole
// descriptor, so no byte past tamanho is read. Two fields need at least 65 bytes: 2 * 32 and the
// terminator. A terminator in the first position gives an empty list, which validarEstrutura
// refuses later.
std::vector<DbfCampo> lerDescritores(const unsigned char* b, std::size_t tamanho, std::string_view nome) {
    std::vector<DbfCampo> campos;
    std::size_t pos = 0;
    while (true) {
        if (pos >= tamanho) throw ErroArquivo(nomeArquivo(nome) + ": damaged header (no end of field descriptors)");
        if (b[pos] == static_cast<unsigned char>(dbf::kFimCabecalho)) break;
        if (pos + dbf::kTamDescritor > tamanho)
            throw ErroArquivo(nomeArquivo(nome) + ": damaged header (field descriptor cut short)");
        campos.push_back(lerDescritor(b + pos));
        pos += dbf::kTamDescritor;
    }
    calcularDeslocamentos(campos);
    return campos;
}

void gravarDescritor(const DbfCampo& f, unsigned char* b) {
    // With at most 10 characters, the eleventh byte stays zero from the memset and ends the name.
    if (f.nome.empty() || f.nome.size() > dbf::kTamNome - 1)
        throw ErroArquivo("invalid DBF field name: '" + f.nome + "'");
    std::memset(b, 0, dbf::kTamDescritor);
    std::memcpy(b, f.nome.data(), f.nome.size());
    b[11] = static_cast<unsigned char>(f.tipo);
    b[16] = f.tamanho;
    b[17] = f.decimais;
}

std::uint16_t tamanhoCabecalho(std::size_t numCampos) {
    return static_cast<std::uint16_t>(dbf::kTamCabecalho + dbf::kTamDescritor * numCampos + 1);
}

// Starts at 1 for the flag byte, as calcularDeslocamentos does; the two have to stay in step.
// Fields of 10 and 8 bytes give a record of 19, with offsets 1 and 11.
std::uint16_t tamanhoRegistro(const std::vector<DbfCampo>& campos) {
    std::size_t t = 1;
    for (const auto& f : campos) t += f.tamanho;
    return static_cast<std::uint16_t>(t);
}

void calcularDeslocamentos(std::vector<DbfCampo>& campos) {
    std::size_t pos = 1;
    for (auto& f : campos) {
        f.deslocamento = pos;
        pos += f.tamanho;
    }
}

// The header is taken by value, and whatever lengths the caller left in it are replaced. The
// string has exactly tamCabecalho bytes, so its last byte is the one right after the last
// descriptor, where the terminator belongs.
std::string serializarCabecalho(DbfCabecalho c, const std::vector<DbfCampo>& campos) {
    c.tamCabecalho = tamanhoCabecalho(campos.size());
    c.tamRegistro = tamanhoRegistro(campos);
    std::string s(c.tamCabecalho, '\0');
    auto* b = reinterpret_cast<unsigned char*>(s.data());
    gravarCabecalho(c, b);
    for (std::size_t i = 0; i < campos.size(); ++i)
        gravarDescritor(campos[i], b + dbf::kTamCabecalho + i * dbf::kTamDescritor);
    s.back() = dbf::kFimCabecalho;
    return s;
}

// Goes from the general to the particular: version, presence of fields, header length, record
// length, then file size. The first failure is the one reported, and the size is only computed
// from lengths that have already been accepted.
void validarEstrutura(const DbfCabecalho& c, const std::vector<DbfCampo>& campos, std::uintmax_t tamanhoArquivo,
                      std::string_view nome) {
    const std::string n = nomeArquivo(nome);
    if (!versaoConhecida(c.versao)) {
        char v[8];
        std::snprintf(v, sizeof v, "0x%02X", c.versao);
        throw ErroArquivo(n + ": not a dBASE III/IV table (version byte " + v + ")");
    }
    if (campos.empty()) throw ErroArquivo(n + ": damaged header (no fields)");
    // A longer header is accepted, since some tables keep extra bytes between the terminator and
    // the first record.
    if (c.tamCabecalho < tamanhoCabecalho(campos.size()))
        throw ErroArquivo(n + ": damaged header (header length " + std::to_string(c.tamCabecalho) + " too small for " +
                          std::to_string(campos.size()) + " fields)");
    // Has to match exactly: the field offsets come from the descriptors' lengths, while the
    // distance between records comes from the header.
    if (c.tamRegistro != tamanhoRegistro(campos))
        throw ErroArquivo(n + ": damaged header (record length " + std::to_string(c.tamRegistro) +
                          " does not match the fields' " + std::to_string(tamanhoRegistro(campos)) + ")");
    // Widened before multiplying, because the product of a 32-bit count and a 16-bit length can
    // exceed 32 bits. A header of 97 bytes and 100 records of 20 need 2097 bytes.
    const std::uintmax_t necessario =
        static_cast<std::uintmax_t>(c.tamCabecalho) + static_cast<std::uintmax_t>(c.registros) * c.tamRegistro;
    // Extra bytes at the end are allowed and the end-of-file mark is not required.
    if (tamanhoArquivo < necessario)
        throw ErroArquivo(n + ": truncated (" + std::to_string(c.registros) + " records of " +
                          std::to_string(c.tamRegistro) + " bytes need " + std::to_string(necessario) +
                          " bytes, the file has " + std::to_string(tamanhoArquivo) + ")");
}

// With repeated names the first field wins.
int indiceCampo(const std::vector<DbfCampo>& campos, std::string_view nome) {
    for (std::size_t i = 0; i < campos.size(); ++i)
        if (iequals(campos[i].nome, nome)) return static_cast<int>(i);
    return -1;
}

std::string_view semBrancosFinais(std::string_view s) {
    // A plain scan from the end, where a field's padding is (find_last_not_of over a set searches the set
    // once for every byte).
    std::size_t fim = s.size();
    while (fim > 0 && (s[fim - 1] == ' ' || s[fim - 1] == '\0')) --fim;
    return s.substr(0, fim);
}

std::string textoNumero(std::string_view bruto) { return std::string(vistaNumero(bruto)); }

// Trims blanks and NULs at both ends, then checks the form without converting. "5." and ".5" pass;
// "-", "." and "1E5" are refused. The view points into bruto, so it is valid only as long as those
// bytes are.
std::string_view vistaNumero(std::string_view bruto) {
    std::size_t a = 0, b = bruto.size();
    while (a < b && (bruto[a] == ' ' || bruto[a] == '\0')) ++a;
    while (b > a && (bruto[b - 1] == ' ' || bruto[b - 1] == '\0')) --b;
    std::string_view t = bruto.substr(a, b - a);
    if (t.empty()) return {};
    std::size_t i = 0;
    if (t[0] == '-' || t[0] == '+') ++i;
    bool algum = false, ponto = false;
    for (; i < t.size(); ++i) {
        if (digito(t[i]))
            algum = true;
        else if (t[i] == '.' && !ponto)
            ponto = true;
        else
            throw ErroConversao("invalid number in DBF field: '" + std::string(t) + "'");
    }
    if (!algum) throw ErroConversao("invalid number in DBF field: '" + std::string(t) + "'");
    return t;
}

// Only trailing padding is dropped before the length check, so a date preceded by a blank is
// refused rather than shifted. Once all eight characters are known to be digits, the stoi calls
// cannot fail.
std::optional<DbfData> lerData(std::string_view bruto) {
    const std::string_view t = semBrancosFinais(bruto);
    if (trim(t).empty() || t == "00000000") return std::nullopt;
    bool ok = t.size() == 8;
    for (std::size_t i = 0; ok && i < 8; ++i) ok = digito(t[i]);
    if (ok) {
        DbfData d{std::stoi(std::string(t.substr(0, 4))), std::stoi(std::string(t.substr(4, 2))),
                  std::stoi(std::string(t.substr(6, 2)))};
        if (d.mes >= 1 && d.mes <= 12 && d.dia >= 1 && d.dia <= 31) return d;
    }
    throw ErroConversao("invalid date in DBF field: '" + std::string(t) + "'");
}

// Only the first byte counts.
std::optional<bool> lerLogico(std::string_view bruto) {
    if (bruto.empty()) return std::nullopt;
    switch (bruto[0]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y': return true;
    case 'F':
    case 'f':
    case 'N':
    case 'n': return false;
    default: return std::nullopt;
    }
}

// The length is in bytes, whatever the encoding of the text.
std::string formatarTexto(std::string_view bytes, std::size_t tamanho) {
    std::string s(bytes.substr(0, tamanho));
    s.resize(tamanho, ' ');
    return s;
}

std::string formatarNumero(std::optional<double> valor, std::size_t tamanho, std::size_t decimais) {
    if (!valor) return std::string(tamanho, ' ');
    if (!std::isfinite(*valor)) throw ErroConversao("number out of range for a DBF field");
    const std::string t = textoFixo(*valor, static_cast<int>(decimais));
    // A number too wide raises an error instead of being cut, since losing digits would store
    // another value.
    if (t.size() > tamanho)
        throw ErroConversao("number " + t + " does not fit a DBF field of " + std::to_string(tamanho) + "," +
                            std::to_string(decimais));
    return std::string(tamanho - t.size(), ' ') + t;
}

std::string formatarData(std::optional<DbfData> d) {
    if (!d) return std::string(8, ' ');
    char buf[16];
    // For non-negative parts the modulos hold each one to its width, so exactly eight characters
    // are written.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d->ano % 10000, d->mes % 100, d->dia % 100);
    return std::string(buf, 8);
}

// lerLogico reads "?" back as null, so an unknown value survives being written and read again.
std::string formatarLogico(std::optional<bool> v) {
    if (!v) return "?";
    return *v ? "T" : "F";
}

}  // namespace zarn
