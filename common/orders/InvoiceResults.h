// Invoice results that the ERP drops into company 1's export folder ("NF" order "-" route "-" kind ...):
// the record of one result, the reading of a result file's name and of an error report's text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn {

// One invoice result; every field is text.
struct TRecArqNota {
    std::string nomeArq;   // the result file's name (without folder)
    std::string pedido;    // order number, from the name
    std::string rota;      // route number, from the name
    std::string status;    // "T": invoice transmitted; "E": invoice rejected
    std::string mensagem;  // "Nota Fiscal transmitida." for "T"; the error report's text for "E"
};

// The invoice watcher's record; only the watcher's thread uses it.
extern TRecArqNota gArqNota;

inline constexpr const char* kNotaTransmitida = "Nota Fiscal transmitida.";

// Whether a folder entry's name is an invoice result ("NF*.*": it begins with NF, without regard to case,
// as the ERP's platform matches names).
bool nomeArquivoNota(std::string_view nome);

// The record a result file's name gives, without reading the file: nomeArq, pedido, rota and status; for
// a transmitted invoice also mensagem. Never fails (a name that does not follow the pattern gives empty
// or partial numbers, which fail later where they are read as integers).
TRecArqNota lerNomeArquivoNota(std::string_view nome);

// An error report's text: its lines joined without any separator. A UTF-8 text (with or without the byte
// order mark) is taken as it is; any other is read in the ERP's code page, cp1252.
std::string mensagemDoRelatorio(std::string_view bytes);

// Company 1's CNPJ and folders as the invoice operations see them. The window thread publishes them
// with definirEmpresaNotas after every load of the configuration, so that the watcher's thread never
// reads gConfig while it is being replaced; until the first publication they are read from gConfig.emp1.
struct EmpresaNotas {
    std::string cnpj;
    std::string pasta;        // export folder
    std::string pastaImport;  // import folder (its subfolder rejeitados takes the files not understood)
};
void definirEmpresaNotas(std::string cnpj, std::string pastaExport, std::string pastaImport = {});
void esquecerEmpresaNotas();  // back to reading gConfig.emp1 (tests)
EmpresaNotas empresaNotas();

// Company 1's export folder joined with a result file's name.
std::filesystem::path caminhoArquivoNota(std::string_view nome);

// The record of a result whose file has been read: from the name, and for an error report the message
// from the file's bytes (a transmitted invoice's bytes are its document, not part of the record).
TRecArqNota resultadoNota(std::string_view nome, std::string_view conteudo);

// Fills gArqNota from the name and, for an error report, from the file in company 1's export folder,
// opened without following a link and only when it is a regular file (base/ArquivoSeguro.h). Throws
// ErroArquivo when the report cannot be read, is not a regular file or holds more than `limite` bytes.
void lerArquivoNota(std::string_view nome);
void lerArquivoNota(std::string_view nome, TRecArqNota& destino, std::uintmax_t limite = UINTMAX_MAX);

// A number of a result's name (order or route), trimmed, as a 32-bit integer; throws ErroConversao.
int numeroDaNota(std::string_view texto);

// The first `maximo` characters of a UTF-8 text (whole characters; a malformed byte counts as one).
std::string primeirosCaracteres(std::string_view utf8, std::size_t maximo);

}  // namespace zarn
