// ZARN_TEST_LOCALE: the number fields' texts.
#include "dbf/DbfReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "ErpFixtures.h"
#include "TempDir.h"
#include "base/Errors.h"

namespace zarn {
namespace {

using test::criarDbf;
using test::TempDir;

// The last argument lists the rows to mark as deleted, counted from 0: row 2 is "apagado", the
// third record of the file.
TEST(DbfReader, ReadsFieldsOfATableWrittenByPythonDbf) {
    TempDir d;
    criarDbf(d / "TAB.DBF", "COD N(10,2); NOME C(30); DT D; OK L",
             R"([[1.5, "São João d'Ávila  ", "20240305", true],
                 [null, null, null, null],
                 [3, "apagado", null, false],
                 [-42.25, "último", "19991231", false]])",
             "cp1252", "[2]");
    DbfReader r(d.path(), "tab");  // the file name matches without regard to case
    // The count comes from the whole file, deleted record included, so it is 4 although proximo
    // returns three records.
    EXPECT_EQ(r.numeroRegistros(), 4u);
    EXPECT_EQ(r.codePage(), CodePage::Cp1252);
    const int cod = r.indice("cod"), nome = r.indice("NOME"), dt = r.indice("Dt"), ok = r.indice("OK");

    ASSERT_TRUE(r.proximo());
    EXPECT_EQ(r.numero(cod), 1.5);
    EXPECT_EQ(r.texto(nome), "São João d'Ávila");  // trailing blanks removed, UTF-8
    EXPECT_EQ(r.data(dt), (DbfData{2024, 3, 5}));
    EXPECT_EQ(r.logico(ok), true);

    ASSERT_TRUE(r.proximo());  // blanks
    EXPECT_EQ(r.numero(cod), std::nullopt);
    // A blank number is null through numero but empty text through textoNumero, so callers of
    // either can tell it from 0.
    EXPECT_EQ(r.textoNumero(cod), "");
    EXPECT_EQ(r.texto(nome), "");
    EXPECT_EQ(r.data(dt), std::nullopt);
    EXPECT_EQ(r.logico(ok), std::nullopt);

    ASSERT_TRUE(r.proximo());  // the deleted record is skipped
    EXPECT_EQ(r.numero(cod), -42.25);
    EXPECT_EQ(r.texto(nome), "último");
    // The number is the position in the file, not a count of records returned: this is the third
    // one returned, yet it is record 4.
    EXPECT_EQ(r.numeroAtual(), 4u);
    EXPECT_FALSE(r.proximo());
    // Calling again after the end is allowed and keeps giving false. No record is current then,
    // and reading a field gives empty text instead of the last record's.
    EXPECT_FALSE(r.proximo());
    EXPECT_FALSE(r.temRegistro());
    EXPECT_EQ(r.texto(nome), "");
    EXPECT_THROW(r.indice("FALTA"), ErroArquivo);
}

// The same name is stored with different bytes in each table (Ç is 0xC7 in cp1252 but 0x80 in
// cp850), so the text comes back right only if the language byte selects the decoder.
TEST(DbfReader, DecodesTheCodePageOfTheLanguageByte) {
    struct Caso {
        const char* codepage;
        CodePage esperado;
    };
    for (const Caso c :
         {Caso{"cp1252", CodePage::Cp1252}, Caso{"cp850", CodePage::Cp850}, Caso{"cp437", CodePage::Cp437}}) {
        SCOPED_TRACE(c.codepage);
        TempDir d;
        criarDbf(d / "t.dbf", "NOME C(20)", R"([["Çé ü ñ ç"]])", c.codepage);
        DbfReader r(d / "t.dbf");
        EXPECT_EQ(r.codePage(), c.esperado);
        ASSERT_TRUE(r.proximo());
        EXPECT_EQ(r.texto("NOME"), "Çé ü ñ ç");
    }
}

// A table written by python3-dbf in cp850 whose language byte was then cleared, as some ERPs leave it.
TEST(DbfReader, TableWithoutLanguageByteIsReadInTheGivenCodePage) {
    TempDir d;
    criarDbf(d / "t.dbf", "NOME C(30)", R"([["CAIXA D'ÁGUA SÃO JOÃO"]])", "cp850");
    std::string bytes = test::lerArquivo(d / "t.dbf");
    // Byte 29 of the header is the language byte. Cleared, it names no code page, and the reader
    // falls back on the one it was given, or on cp1252 when it was given none.
    bytes[29] = '\0';
    test::escreverArquivo(d / "t.dbf", bytes);
    DbfReader padrao(d / "t.dbf");
    EXPECT_EQ(padrao.codePage(), CodePage::Cp1252);
    DbfReader r(d / "t.dbf", CodePage::Cp850);
    EXPECT_EQ(r.codePage(), CodePage::Cp850);
    ASSERT_TRUE(r.proximo());
    EXPECT_EQ(r.texto("NOME"), "CAIXA D'ÁGUA SÃO JOÃO");
}

// Bytes of a table made here, for what python3-dbf does not write (leading blanks, 0x00 padding).
TEST(DbfReader, KeepsLeadingBlanksAndDropsTrailingPadding) {
    TempDir d;
    DbfCabecalho c;
    c.registros = 1;
    c.idioma = 0x00;  // no language byte: cp1252
    std::string bytes = serializarCabecalho(c, {{"NOME", 'C', 8, 0, 0}, {"V", 'N', 5, 1, 0}});
    // The record is a blank flag, 8 bytes of NOME and 5 of V, then the end marker. The explicit
    // length is needed because the text holds NULs; seven bytes are spelled out and the eighth is
    // the literal's own terminator, so the padding ends in a NUL after a blank.
    bytes += std::string(" ") + std::string("  \xE9x\0\0 ", 8) + "  2.5" + "\x1A";
    test::escreverArquivo(d / "raw.dbf", bytes);
    DbfReader r(d / "raw.dbf");
    ASSERT_TRUE(r.proximo());
    EXPECT_EQ(r.texto("NOME"), "  éx");
    // Leading blanks are kept in the character field but dropped from the number, whose text is
    // right-aligned in its field.
    EXPECT_EQ(r.textoNumero(1), "2.5");
    EXPECT_EQ(r.texto("V"), "2.5");
}

TEST(DbfReader, EmptyTableHasNoRecords) {
    TempDir d;
    criarDbf(d / "v.dbf", "A C(5); B N(5,0)", "[]");
    DbfReader r(d / "v.dbf");
    EXPECT_EQ(r.numeroRegistros(), 0u);
    EXPECT_FALSE(r.proximo());
}

// COD_RED runs 1, 2, 3 and so on in file order, so comparing it with the running count catches a
// record lost, repeated or misaligned where one block ends and the next begins.
TEST(DbfReader, StreamsAManyBlockTableInFileOrder) {
    TempDir d;
    test::gerarTabelasErp(d.path(), "--tabelas prd --produtos 3000 --writer raw");
    DbfReader r(d.path(), "PRD");
    const int cod = r.indice("COD_RED");
    int n = 0;
    while (r.proximo()) {
        ++n;
        ASSERT_EQ(r.numero(cod), n);
    }
    EXPECT_EQ(n, 3000);
}

// Damaged files fail with ErroArquivo at open or while reading, never crash or loop.
TEST(DbfReader, DamagedFilesFailWithAClearError) {
    TempDir d;
    criarDbf(d / "ok.dbf", "A C(4); B N(6,2)", R"([["x", 1], ["y", 2], ["z", 3]])");
    const std::string bom = test::lerArquivo(d / "ok.dbf");
    // The header length is a little-endian pair at bytes 8 and 9. The casts to unsigned char keep
    // a byte of 0x80 or more from being sign-extended into a wrong length.
    const size_t tamCab = static_cast<unsigned char>(bom[8]) | (static_cast<unsigned char>(bom[9]) << 8);

    struct Caso {
        const char* nome;
        std::string bytes;
        const char* trecho;  // part of the message
    };
    std::string tamRegistro = bom;
    // The true record length is 11: one flag byte, 4 for A and 6 for B. With 20 it no longer
    // agrees with the fields.
    tamRegistro[10] = 20;
    std::string semFim = bom;
    // The terminator follows the 32-byte header and two descriptors of 32 bytes each, at offset
    // 96.
    semFim[32 + 64] = 'X';
    std::string versao = bom;
    versao[0] = 0x04;
    std::string marca = bom;
    // One record length past the header lies the second record's flag, so the first record is
    // still good.
    marca[tamCab + 11] = 'Q';
    std::string cabecalhoLongo = bom;
    // Together the two bytes give 0x7FFF, or 32767, a header far longer than this file.
    cabecalhoLongo[8] = static_cast<char>(0xFF);
    cabecalhoLongo[9] = static_cast<char>(0x7F);
    // Each case but the last damages or shortens the header. The truncated one keeps the header,
    // the first record of 11 bytes and 5 bytes of the second.
    const Caso casos[] = {
        {"empty", "", "damaged header"},
        {"short header", bom.substr(0, 20), "damaged header"},
        {"record length", tamRegistro, "record length"},
        {"no terminator", semFim, "damaged header"},
        {"version", versao, "version"},
        {"header length", cabecalhoLongo, "header length"},
        {"truncated", bom.substr(0, tamCab + 11 + 5), "truncated"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        test::escreverArquivo(d / "bad.dbf", c.bytes);
        try {
            // Opening and reading are both inside the try, since the contract lets a damaged file
            // fail at either point. The message must name the file as well as the trouble.
            DbfReader r(d / "bad.dbf");
            while (r.proximo()) {}
            ADD_FAILURE() << "no error";
        } catch (const ErroArquivo& e) {
            EXPECT_NE(std::string(e.what()).find(c.trecho), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("bad.dbf"), std::string::npos) << e.what();
        }
    }
    // A damaged record flag stops the reading at that record.
    test::escreverArquivo(d / "bad.dbf", marca);
    DbfReader r(d / "bad.dbf");
    EXPECT_TRUE(r.proximo());
    EXPECT_THROW(r.proximo(), ErroArquivo);
    // After the error the reader counts as finished. A caller that goes on gets false and can't
    // read past the damage or meet the same error endlessly.
    EXPECT_FALSE(r.proximo());
}

TEST(DbfReader, ATableThatIsNotARegularFileIsRefusedWithTheReason) {
    // The ERP's folder is shared: a link under a table's name is found (so the step says why it fails)
    // and refused, never read through; the file it leads to is left as it was.
    TempDir d, fora;
    criarDbf(fora / "prd.dbf", "A C(4)", R"([["x"]])");
    const std::string vitima = test::lerArquivo(fora / "prd.dbf");
    struct Caso {
        const char* nome;
        const char* tabela;  // as the export asks for it
        // Each case plants its own kind of entry under the table's name, and motivo is the reason
        // the error must give for it.
        std::function<void(const std::filesystem::path&)> plantar;
        const char* motivo;
    };
    // The dangling link shows that a link is refused for being one, not because its target is
    // missing. The FIFO matters because a plain blocking open for reading would wait there until a
    // writer came.
    const Caso casos[] = {
        {"a link to a table", "prd",
         [&](const std::filesystem::path& p) { std::filesystem::create_symlink(fora / "prd.dbf", p); },
         "é um link simbólico"},
        {"a link under another case", "PRD",
         [&](const std::filesystem::path& p) { std::filesystem::create_symlink(fora / "prd.dbf", p); },
         "é um link simbólico"},
        {"a link that leads nowhere", "prd",
         [&](const std::filesystem::path& p) { std::filesystem::create_symlink(fora / "nada.dbf", p); },
         "é um link simbólico"},
        {"a FIFO", "prd", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "não é um arquivo comum"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const auto nome = d / "prd.dbf";
        // Removes the entry the previous case left. For a link this deletes the link and not its
        // target, and on the first pass, when nothing is there, it just returns false.
        std::filesystem::remove(nome);
        c.plantar(nome);
        EXPECT_EQ(DbfReader::localizar(d.path(), c.tabela), nome);
        // Both constructors, by full path and by folder with table name, must refuse the entry
        // with exactly the same message.
        for (int porPasta = 0; porPasta < 2; ++porPasta) {
            try {
                if (porPasta)
                    DbfReader r(d.path(), c.tabela);
                else
                    DbfReader r(nome);
                ADD_FAILURE() << "no error";
            } catch (const ErroArquivo& e) {
                EXPECT_EQ(std::string(e.what()), std::string("prd.dbf: cannot be opened (") + c.motivo + ")");
            }
        }
        EXPECT_EQ(test::lerArquivo(fora / "prd.dbf"), vitima);
    }
}

// The error names the damaged record itself, by its number in the file from 1, wherever it lies.
TEST(DbfReader, ADamagedFlagIsReportedAtItsOwnRecord) {
    TempDir d;
    std::string registros = "[";
    // Builds [[1], [2], ... [50]], so the value in each record equals its number in the file.
    for (int i = 1; i <= 50; ++i) registros += (i > 1 ? ", [" : "[") + std::to_string(i) + "]";
    criarDbf(d / "ok.dbf", "N N(3,0)", registros + "]");
    const std::string bom = test::lerArquivo(d / "ok.dbf");
    const size_t tamCab = static_cast<unsigned char>(bom[8]) | (static_cast<unsigned char>(bom[9]) << 8);
    const size_t tamRegistro = static_cast<unsigned char>(bom[10]) | (static_cast<unsigned char>(bom[11]) << 8);
    for (const int danificado : {1, 25, 50}) {
        SCOPED_TRACE(danificado);
        std::string bytes = bom;
        // Records are counted from 1, so record 25 starts 24 record lengths after the header. With
        // one flag byte and three digits a record takes 4 bytes, which puts its flag 96 bytes in.
        bytes[tamCab + (static_cast<size_t>(danificado) - 1) * tamRegistro] = 'Q';
        test::escreverArquivo(d / "bad.dbf", bytes);
        DbfReader r(d / "bad.dbf");
        int lidos = 0;
        try {
            while (r.proximo()) ASSERT_EQ(r.numero(0), ++lidos);
            ADD_FAILURE() << "no error";
        } catch (const ErroArquivo& e) {
            // The blank after the number is part of the search, so that "record 1" isn't satisfied
            // by "record 10".
            EXPECT_NE(std::string(e.what()).find("damaged record " + std::to_string(danificado) + " "),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(lidos, danificado - 1);  // every record before it was read
        EXPECT_FALSE(r.proximo());
    }
}

TEST(DbfReader, MissingTableAndBadNumbers) {
    TempDir d;
    EXPECT_THROW(DbfReader(d.path(), "prd"), ErroArquivo);
    criarDbf(d / "n.dbf", "A C(6)", R"([["12x"]])");
    // A character field read as a number: its text must be a number.
    DbfReader r(d / "n.dbf");
    ASSERT_TRUE(r.proximo());
    // The bad text does no harm to proximo; it fails at the moment it is asked for as a number.
    EXPECT_THROW(r.numero(0), ErroConversao);
}

TEST(CodePage, ConvertsBothWaysAndReplacesWhatIsMissing) {
    for (CodePage cp : {CodePage::Cp1252, CodePage::Cp850, CodePage::Cp437}) {
        std::string todos;
        // Every byte but NUL must survive the trip through UTF-8, including those to which cp1252
        // assigns no character, so text can be rewritten without loss.
        for (int b = 1; b < 256; ++b) todos += static_cast<char>(b);
        EXPECT_EQ(deUtf8(paraUtf8(todos, cp), cp), todos) << nomeIconv(cp);
    }
    EXPECT_EQ(paraUtf8("\xC7\xE3o", CodePage::Cp1252), "Ção");
    EXPECT_EQ(paraUtf8("\x80", CodePage::Cp850), "Ç");
    std::size_t perdas = 0;
    // The euro sign has no place in cp850 and 0xFF is not valid UTF-8. Each becomes one question
    // mark and counts as one loss, although the euro sign takes three bytes.
    EXPECT_EQ(deUtf8("a€b\xFF", CodePage::Cp850, &perdas), "a?b?");
    EXPECT_EQ(perdas, 2u);
    EXPECT_EQ(codePageDoIdioma(0x00), CodePage::Cp1252);
    EXPECT_EQ(codePageDoIdioma(0x57), CodePage::Cp1252);
    EXPECT_EQ(codePageDoIdioma(0x02), CodePage::Cp850);
    EXPECT_EQ(codePageDoIdioma(0x01), CodePage::Cp437);
    EXPECT_EQ(codePageDoIdioma(0x99), CodePage::Cp1252);
    // The code page given for tables whose byte names none; a byte that names one wins.
    EXPECT_EQ(codePageDoIdioma(0x00, CodePage::Cp850), CodePage::Cp850);
    EXPECT_EQ(codePageDoIdioma(0x99, CodePage::Cp852), CodePage::Cp852);
    EXPECT_EQ(codePageDoIdioma(0x03, CodePage::Cp850), CodePage::Cp1252);
    EXPECT_EQ(codePageDoIdioma(0x57, CodePage::Cp850), CodePage::Cp1252);
    EXPECT_EQ(codePageDoIdioma(0x02, CodePage::Cp437), CodePage::Cp850);
    EXPECT_EQ(codePageDoNumero(850), CodePage::Cp850);
    EXPECT_EQ(codePageDoNumero(1251), CodePage::Cp1251);
    // An unknown number gives nullopt, with no fallback, unlike an unknown language byte.
    EXPECT_EQ(codePageDoNumero(65001), std::nullopt);
    EXPECT_EQ(idiomaDoCodePage(CodePage::Cp1252), 0x03);
}

// Only the padding at the end goes, blanks and NULs mixed; blanks and NULs before other bytes stay.
TEST(DbfFormat, TrailingPaddingIsCutFromTheEndOnly) {
    using namespace std::string_literals;
    // Texts with NULs carry the s suffix, which keeps the full length; built from a plain literal
    // they would end at the first NUL.
    const struct {
        std::string bruto, esperado;
    } casos[] = {
        {"", ""},
        {"    ", ""},
        {"\0\0 \0"s, ""},
        {"abc", "abc"},
        {"abc   ", "abc"},
        {"a b \0 \0"s, "a b"},
        {"  x", "  x"},
        {" \0x\0 "s, " \0x"s},
        {"\xE9\xE7 ", "\xE9\xE7"},
        {std::string(250, ' ') + "z" + std::string(3, ' '), std::string(250, ' ') + "z"},
    };
    for (const auto& c : casos) EXPECT_EQ(semBrancosFinais(c.bruto), c.esperado) << testing::PrintToString(c.bruto);
}

TEST(DbfFormat, HeaderRoundTrip) {
    std::vector<DbfCampo> campos = {{"NOME", 'C', 20, 0, 0}, {"VALOR", 'N', 12, 2, 0}, {"DT", 'D', 8, 0, 0}};
    DbfCabecalho c;
    c.ano = 2024;
    c.mes = 3;
    c.dia = 5;
    c.registros = 7;
    c.idioma = 0x03;
    const std::string s = serializarCabecalho(c, campos);
    // One 32-byte header, three descriptors of 32 bytes and the terminator make 129 bytes.
    ASSERT_EQ(s.size(), 32u + 3 * 32 + 1);
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const DbfCabecalho l = lerCabecalho(b);
    EXPECT_EQ(l.ano, 2024);
    EXPECT_EQ(l.registros, 7u);
    // The lengths were not set above: serializarCabecalho works them out from the fields. The
    // record is the flag byte plus 20, 12 and 8.
    EXPECT_EQ(l.tamRegistro, 41);
    EXPECT_EQ(l.tamCabecalho, s.size());
    const auto lidos = lerDescritores(b + 32, s.size() - 32, "x");
    ASSERT_EQ(lidos.size(), 3u);
    EXPECT_EQ(lidos[1].nome, "VALOR");
    // Offsets count from the start of the record, flag included: 1 for the flag and 20 for NOME.
    EXPECT_EQ(lidos[1].deslocamento, 21u);
    // Numbers are right-aligned in the full width: "1234.50" takes 7 of 10 places. Null fills the
    // field with blanks, and a number too wide for its field throws instead of losing digits.
    EXPECT_EQ(formatarNumero(1234.5, 10, 2), "   1234.50");
    EXPECT_EQ(formatarNumero(std::nullopt, 4, 0), "    ");
    EXPECT_THROW(formatarNumero(123456.0, 4, 0), ErroConversao);
    EXPECT_EQ(formatarData(DbfData{2024, 3, 5}), "20240305");
    EXPECT_EQ(formatarTexto("abc", 5), "abc  ");
    EXPECT_EQ(formatarLogico(true), "T");
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// A damaged table is refused without keeping its file open, however often the ERP leaves it there.
TEST(DbfReaderFiles, DamagedTableLeavesNoOpenFile) {
    test::TempDir dir;
    // The file stops after 32 bytes, so the header can be read but no descriptors follow it. The
    // explicit length of 12 keeps the NULs inside the literal.
    test::escreverArquivo(dir / "prd.dbf",
                          std::string("\x03\x7c\x01\x01\x05\x00\x00\x00\x61\x00\x10\x00", 12) + std::string(20, '\0'));
    auto abertos = [] {
        int n = 0;
        // The iterator itself holds a descriptor open while counting. Both counts include it, so
        // the comparison still holds.
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
        return n;
    };
    const int antes = abertos();
    // Fifty attempts make a leak of one descriptor per failure show as a difference of fifty.
    for (int i = 0; i < 50; ++i) EXPECT_THROW(DbfReader(dir.path(), "prd"), ErroArquivo);
    EXPECT_EQ(abertos(), antes);
}

}  // namespace
}  // namespace zarn
