// Reads a dBASE III/IV table forward in file order with bounded memory: the fields by name as UTF-8 text,
// numbers, dates and logicals. Deleted records are skipped. Every fault of the file raises ErroArquivo.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/CodePage.h"
#include "dbf/DbfFormat.h"

namespace zarn {

// What the reader delivers:
// - C: the text decoded from the file's code page (its language driver byte; the code page given to the
//   constructor, by default cp1252, when the byte is 0 or names no code page of CodePage.h), with
//   its trailing blanks removed (leading blanks kept); a blank field is the empty text.
// - N/F: the number, or nothing for a blank field; text that is not a number raises ErroConversao.
// - D: the date, or nothing for a blank (or all-zero) field; other text raises ErroConversao.
// - L: true/false, or nothing for '?' and blank.
// Asked for as text, a field of another type gives its bytes without the blanks around them.
class DbfReader {
public:
    // Opens `arquivo` and checks its header against the file's size. Throws ErroArquivo when it is missing,
    // cannot be read, or is damaged (short header, record length that does not match the fields, fewer
    // bytes than the header's record count needs).
    // `semIdioma` is the code page of a table whose language byte names none.
    explicit DbfReader(const std::filesystem::path& arquivo, CodePage semIdioma = CodePage::Cp1252);
    // Opens the table `tabela` ("prd" or "prd.dbf") in `pasta`, matching the file name without regard to
    // case. Throws ErroArquivo when no such file exists.
    DbfReader(const std::filesystem::path& pasta, std::string_view tabela, CodePage semIdioma = CodePage::Cp1252);
    ~DbfReader();
    DbfReader(const DbfReader&) = delete;
    DbfReader& operator=(const DbfReader&) = delete;

    // The file of table `tabela` in `pasta` (name without regard to case), or an empty path. A link or any
    // entry but a folder under that name counts: opening it refuses it with the reason.
    static std::filesystem::path localizar(const std::filesystem::path& pasta, std::string_view tabela);

    const std::filesystem::path& arquivo() const { return arquivo_; }
    const DbfCabecalho& cabecalho() const { return cab_; }
    const std::vector<DbfCampo>& campos() const { return campos_; }
    CodePage codePage() const { return cp_; }
    // Records in the file as the header counts them, deleted ones included.
    std::uint32_t numeroRegistros() const { return cab_.registros; }

    // Moves to the next record that is not deleted; false at the end. The first call gives the first.
    // Throws ErroArquivo when the file turns out shorter than its header says or a record is damaged.
    bool proximo();
    // True while positioned on a record (after proximo() returned true).
    bool temRegistro() const { return atual_ != nullptr; }
    // Number of the current record in the file, from 1 (deleted records counted).
    std::uint32_t numeroAtual() const { return lidos_; }

    // Position of a field by name without regard to case; throws ErroArquivo when the table lacks it.
    int indice(std::string_view nome) const;

    // Field values of the current record by position (see above). Without a current record every field
    // is blank.
    std::string_view bruto(int campo) const;
    std::string texto(int campo) const;
    void texto(int campo, std::string& saida) const;  // replaces `saida`
    std::optional<double> numero(int campo) const;
    std::string textoNumero(int campo) const;       // N/F text trimmed, "" for blank
    std::string_view vistaNumero(int campo) const;  // the same, valid until the next proximo()
    std::optional<DbfData> data(int campo) const;
    std::optional<bool> logico(int campo) const;

    // The same by field name.
    std::string texto(std::string_view nome) const { return texto(indice(nome)); }
    std::optional<double> numero(std::string_view nome) const { return numero(indice(nome)); }
    std::optional<DbfData> data(std::string_view nome) const { return data(indice(nome)); }
    std::optional<bool> logico(std::string_view nome) const { return logico(indice(nome)); }

private:
    void abrir(CodePage semIdioma);
    void abrirOuFechar(CodePage semIdioma);
    bool carregarBloco();
    const DbfCampo& campo(int i) const;

    std::filesystem::path arquivo_;
    std::FILE* f_ = nullptr;
    DbfCabecalho cab_;
    std::vector<DbfCampo> campos_;
    CodePage cp_ = CodePage::Cp1252;
    std::vector<char> bloco_;      // a block of whole records read ahead
    std::size_t noBloco_ = 0;      // records in the block
    std::size_t posBloco_ = 0;     // next record of the block
    std::uint32_t lidos_ = 0;      // records consumed from the file
    const char* atual_ = nullptr;  // current record (flag byte first)
};

}  // namespace zarn
