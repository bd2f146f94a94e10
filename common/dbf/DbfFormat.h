// The dBASE III/IV file layout: header, field descriptors and field values, with the helpers that read
// them from bytes and write them to bytes. Readers and writers of DBF tables are built on these.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

namespace dbf {
inline constexpr std::size_t kTamCabecalho = 32;  // fixed part of the header
inline constexpr std::size_t kTamDescritor = 32;  // one field descriptor
inline constexpr std::size_t kTamNome = 11;       // field name, NUL-padded
inline constexpr char kFimCabecalho = 0x0D;       // after the last descriptor
inline constexpr char kFimArquivo = 0x1A;         // after the last record
inline constexpr char kAtivo = ' ';               // record flag byte
inline constexpr char kApagado = '*';
inline constexpr std::uint8_t kVersaoSemMemo = 0x03;
}  // namespace dbf

// The fixed 32 bytes at the start of the file.
struct DbfCabecalho {
    std::uint8_t versao = dbf::kVersaoSemMemo;  // byte 0
    int ano = 1900;                             // bytes 1-3: date of last update (year as YY + 1900)
    int mes = 1;
    int dia = 1;
    std::uint32_t registros = 0;     // bytes 4-7, deleted records included
    std::uint16_t tamCabecalho = 0;  // bytes 8-9: 32 + 32 per field + 1
    std::uint16_t tamRegistro = 0;   // bytes 10-11, the flag byte included
    std::uint8_t idioma = 0;         // byte 29: language driver ID
};

// One field descriptor. `deslocamento` is not stored in the file: it is the field's offset inside a
// record (the flag byte is offset 0, so the first field starts at 1), filled by calcularDeslocamentos.
struct DbfCampo {
    std::string nome;  // as stored (upper case by convention), at most 10 characters
    char tipo = 'C';   // C, N, F, D, L, M ...
    std::uint8_t tamanho = 0;
    std::uint8_t decimais = 0;
    std::size_t deslocamento = 0;
};

// A calendar date of a D field.
struct DbfData {
    int ano = 0;
    int mes = 0;
    int dia = 0;
    friend bool operator==(const DbfData&, const DbfData&) = default;
};

// --- Header and descriptors --------------------------------------------------------------------------

// Reads the fixed header from 32 bytes (no checks beyond the size; validarEstrutura checks the rest).
DbfCabecalho lerCabecalho(const unsigned char* bytes);
// Writes the fixed header into 32 bytes (the reserved bytes are zero).
void gravarCabecalho(const DbfCabecalho& c, unsigned char* bytes);

// Reads one 32-byte descriptor; the name stops at the first NUL and loses trailing blanks.
DbfCampo lerDescritor(const unsigned char* bytes);
// Reads the descriptors that follow the fixed header: `bytes` starts at file offset 32 and holds
// `tamanho` bytes (the rest of the header). Stops at the 0x0D terminator; throws ErroArquivo when there is
// none or a descriptor is cut, naming `nome` in the message. Deslocamentos are filled in.
std::vector<DbfCampo> lerDescritores(const unsigned char* bytes, std::size_t tamanho, std::string_view nome);
// Writes one descriptor; throws ErroArquivo when the name is empty or longer than 10 characters.
void gravarDescritor(const DbfCampo& campo, unsigned char* bytes);

// 32 + 32 * n + 1.
std::uint16_t tamanhoCabecalho(std::size_t numCampos);
// 1 + the sum of the lengths.
std::uint16_t tamanhoRegistro(const std::vector<DbfCampo>& campos);
// Fills each field's deslocamento from the lengths.
void calcularDeslocamentos(std::vector<DbfCampo>& campos);

// The whole header of a table: fixed part, descriptors and the 0x0D terminator. Fills in tamCabecalho
// and tamRegistro from the fields.
std::string serializarCabecalho(DbfCabecalho cabecalho, const std::vector<DbfCampo>& campos);

// Checks that a header and its descriptors describe a readable file of `tamanhoArquivo` bytes
// (record length equal to the fields' total, header length large enough, records inside the file).
// Throws ErroArquivo with a message naming the fault; `nome` names the file in it.
void validarEstrutura(const DbfCabecalho& c, const std::vector<DbfCampo>& campos, std::uintmax_t tamanhoArquivo,
                      std::string_view nome);

// Position of a field by name, without regard to case; -1 when absent.
int indiceCampo(const std::vector<DbfCampo>& campos, std::string_view nome);

// --- Field values (raw bytes of one field) --------------------------------------------------------------

// The text without trailing blanks and NULs.
std::string_view semBrancosFinais(std::string_view bruto);
// N/F: the number text trimmed ("" for all blanks, which is null). Throws ErroConversao when the text is
// not a decimal number (digits, one '.', an optional leading sign).
std::string textoNumero(std::string_view bruto);
// The same as a view into `bruto` (no copy).
std::string_view vistaNumero(std::string_view bruto);
// D: null for blanks or "00000000"; throws ErroConversao for anything else that is not YYYYMMDD.
std::optional<DbfData> lerData(std::string_view bruto);
// L: T/t/Y/y true, F/f/N/n false, '?' or blank unknown (null); other bytes are unknown too.
std::optional<bool> lerLogico(std::string_view bruto);

// Field bytes of `tamanho` for writing: C left-aligned and blank-padded (cut when longer); N/F
// right-aligned with `decimais` places, blanks for null; D YYYYMMDD or blanks; L 'T'/'F' or '?'.
// formatarNumero throws ErroConversao when the number does not fit the field.
std::string formatarTexto(std::string_view bytes, std::size_t tamanho);
std::string formatarNumero(std::optional<double> valor, std::size_t tamanho, std::size_t decimais);
std::string formatarData(std::optional<DbfData> data);
std::string formatarLogico(std::optional<bool> valor);

}  // namespace zarn
