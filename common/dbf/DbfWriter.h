// Appends records to an existing dBASE III/IV table (a copy of an installed template), and creates empty
// tables from a field list. Text arrives as UTF-8 and is stored in the table's code page. Errors raise
// ErroArquivo (file, structure, unknown field) or ErroConversao (a number that does not fit its field).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ArquivoSeguro.h"
#include "base/CodePage.h"
#include "dbf/DbfFormat.h"

namespace zarn {

class DbfWriter {
public:
    // Opens `arquivo` for appending after its last record. The file must be a regular file reached without
    // a symbolic link (the temporary of an ArquivoNovo reopened by name): anything else is refused.
    explicit DbfWriter(const std::filesystem::path& arquivo);
    // Without fechar() the records appended are not counted in the header (a failed write adds nothing).
    ~DbfWriter();
    DbfWriter(const DbfWriter&) = delete;
    DbfWriter& operator=(const DbfWriter&) = delete;

    const std::vector<DbfCampo>& campos() const { return campos_; }
    CodePage codePage() const { return codePage_; }
    std::uint32_t registros() const { return cabecalho_.registros; }

    // Position of a field by name, without regard to case; throws ErroArquivo when there is none.
    int campo(std::string_view nome) const;

    // Starts a new record with every field blank (null).
    void append();
    // Field values of the record being appended, by position or by name. Text is cut to the field's
    // width; numbers are rounded to the field's decimals and right-aligned.
    void setTexto(int campo, std::string_view utf8);
    void setInteiro(int campo, long long valor);
    void setNumero(int campo, std::optional<double> valor);
    void setNulo(int campo);
    void setTexto(std::string_view nome, std::string_view utf8) { setTexto(campo(nome), utf8); }
    void setInteiro(std::string_view nome, long long valor) { setInteiro(campo(nome), valor); }
    void setNumero(std::string_view nome, std::optional<double> valor) { setNumero(campo(nome), valor); }
    // Adds the record being appended to the table.
    void post();
    // The record being appended, taken out without adding it (a row checked whole before any is added),
    // and such a record added later. Throws ErroArquivo when there is none / it is not of this table.
    std::string retirar();
    void post(std::string registro);

    // Writes the pending records, the end-of-file marker and the header (record count, today's date).
    // Further calls do nothing.
    void fechar();

    // Writes a new empty table of these fields (offsets are computed here), replacing `arquivo` in one rename
    // (a link standing there is replaced, never written through; the mode comes from the umask).
    static void criar(const std::filesystem::path& arquivo, std::vector<DbfCampo> campos, CodePage cp);

private:
    void exigirRegistro(int campo) const;
    void gravarCampo(int campo, std::string_view bytes);
    void descarregar();
    void lerEm(std::uint64_t pos, void* dados, std::size_t n, const char* falta);
    void gravarEm(std::uint64_t pos, const void* dados, std::size_t n);

    std::filesystem::path arquivo_;
    Descritor fd_;
    DbfCabecalho cabecalho_;
    std::vector<DbfCampo> campos_;
    CodePage codePage_ = CodePage::Cp1252;
    std::string registro_;  // the record being appended, empty when none
    std::string buffer_;    // posted records not yet written
    bool aberto_ = false;
};

}  // namespace zarn
