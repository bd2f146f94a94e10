// ZARN_TEST_LOCALE: the number fields' texts.
#include "dbf/DbfWriter.h"

#include <gtest/gtest.h>

#include "DbfreadTable.h"
#include "TempDir.h"
#include "base/Errors.h"
#include "orders/OrderTemplates.h"

namespace zarn {
namespace {

using test::lerComDbfread;
using test::TempDir;

// One field for each way of storing: an integer, a short text, a decimal with four places, and a
// character field that receives a number. With the flag byte a record takes 49 bytes.
std::vector<DbfCampo> camposExemplo() {
    return {DbfCampo{"COD", 'N', 11, 0, 0}, DbfCampo{"NOME", 'C', 8, 0, 0}, DbfCampo{"VALOR", 'N', 18, 4, 0},
            DbfCampo{"TEXTO_N", 'C', 11, 0, 0}};
}

// The tables are read back with an independent reader, so a mistake shared by this program's own
// reader and writer can't hide.
TEST(DbfWriter, RecordsReadBackByDbfread) {
    TempDir tmp;
    const auto arq = tmp / "t.dbf";
    DbfWriter::criar(arq, camposExemplo(), CodePage::Cp1252);
    {
        // The inner block ends the writer's life before the file is read. A record goes through
        // append, the setters and post, and fechar then completes the table.
        DbfWriter t(arq);
        EXPECT_EQ(t.registros(), 0u);
        t.append();
        t.setInteiro("cod", 42);
        t.setTexto("nome", "Açaí São");  // 8 characters in cp1252, 11 bytes in UTF-8
        t.setNumero("valor", 2.5);
        // An integer set in a character field is stored as its digits, so it comes back below as
        // text, '7'.
        t.setInteiro("texto_n", 7);
        t.post();
        t.append();
        t.setInteiro("COD", -3);
        // Text too long for its field is cut without an error: the first 8 characters are "longer
        // t". Numbers are rounded to the field's decimals instead, 1234.56789 to 1234.5679.
        t.setTexto("NOME", "longer than eight");
        t.setNumero("VALOR", 1234.56789);
        t.post();
        t.append();  // every field null
        t.post();
        t.fechar();
    }
    const auto tab = lerComDbfread(arq);
    EXPECT_EQ(tab.codificacao, "cp1252");
    ASSERT_EQ(tab.registros.size(), 3u);
    // Values arrive as Python prints them: text in quotes, numbers bare, null as None.
    EXPECT_EQ(tab.registros[0].at("COD"), "42");
    EXPECT_EQ(tab.registros[0].at("NOME"), "'Açaí São'");
    EXPECT_EQ(tab.registros[0].at("VALOR"), "2.5");
    EXPECT_EQ(tab.registros[0].at("TEXTO_N"), "'7'");
    EXPECT_EQ(tab.registros[1].at("COD"), "-3");
    EXPECT_EQ(tab.registros[1].at("NOME"), "'longer t'");
    EXPECT_EQ(tab.registros[1].at("VALOR"), "1234.5679");
    EXPECT_EQ(tab.registros[2].at("COD"), "None");
    // A character field can't hold a null apart from blanks, so it reads back as empty text.
    EXPECT_EQ(tab.registros[2].at("NOME"), "''");
    EXPECT_EQ(tab.registros[2].at("VALOR"), "None");
}

TEST(DbfWriter, HeaderCountsDateAndEndMarker) {
    TempDir tmp;
    const auto arq = tmp / "t.dbf";
    DbfWriter::criar(arq, camposExemplo(), CodePage::Cp1252);
    for (int lote = 0; lote < 2; ++lote) {  // a second writer appends after the first one's records
        DbfWriter t(arq);
        for (int i = 0; i < 3; ++i) {
            t.append();
            // The codes run 0, 1, 2 and then 10, 11, 12, so a 10 in the fourth record proves that
            // the second writer began right after the first one's records.
            t.setInteiro("cod", lote * 10 + i);
            t.post();
        }
        t.fechar();
    }
    const std::string bytes = test::lerArquivo(arq);
    const auto c = lerCabecalho(reinterpret_cast<const unsigned char*>(bytes.data()));
    EXPECT_EQ(c.registros, 6u);
    EXPECT_EQ(c.idioma, 0x03);
    EXPECT_GE(c.ano, 2024);
    // The size allows for exactly one end marker: the second writer must overwrite the first one's
    // marker, or the file would be a byte longer and its records out of step.
    EXPECT_EQ(bytes.size(), size_t(c.tamCabecalho) + 6u * c.tamRegistro + 1u);
    EXPECT_EQ(bytes.back(), dbf::kFimArquivo);
    const auto tab = lerComDbfread(arq);
    ASSERT_EQ(tab.registros.size(), 6u);
    EXPECT_EQ(tab.registros[3].at("COD"), "10");
}

TEST(DbfWriter, ManyRecordsCrossTheBuffer) {
    TempDir tmp;
    const auto arq = tmp / "t.dbf";
    DbfWriter::criar(arq, camposExemplo(), CodePage::Cp1252);
    DbfWriter t(arq);
    for (int i = 0; i < 40000; ++i) {  // about 1.9 MB: written in more than one flush
        t.append();
        t.setInteiro(0, i);
        t.post();
    }
    t.fechar();
    const auto tab = lerComDbfread(arq);
    ASSERT_EQ(tab.registros.size(), 40000u);
    EXPECT_EQ(tab.registros[39999].at("COD"), "39999");
}

TEST(DbfWriter, Errors) {
    TempDir tmp;
    const auto arq = tmp / "t.dbf";
    // The writer opens existing tables; making one is left to criar.
    EXPECT_THROW(DbfWriter{tmp / "absent.dbf"}, ErroArquivo);
    test::escreverArquivo(tmp / "lixo.dbf", "not a table");
    EXPECT_THROW(DbfWriter{tmp / "lixo.dbf"}, ErroArquivo);
    DbfWriter::criar(arq, camposExemplo(), CodePage::Cp1252);
    DbfWriter t(arq);
    EXPECT_THROW(t.setInteiro("cod", 1), ErroArquivo);  // no record appended
    t.append();
    EXPECT_THROW(t.campo("nada"), ErroArquivo);
    // An integer too wide for its field is refused, not cut as text is, since a shortened number
    // would be a different number.
    EXPECT_THROW(t.setInteiro("cod", 123456789012LL), ErroConversao);  // 12 digits in N(11)
    // Text set in a numeric field must be a number with a decimal point. A refused value leaves
    // the record open, so the next line can still set it and post.
    EXPECT_THROW(t.setTexto("valor", "12,5"), ErroConversao);
    t.setTexto("valor", "12.5");
    t.post();
    t.fechar();
    EXPECT_EQ(lerComDbfread(arq).registros.at(0).at("VALOR"), "12.5");
}

TEST(DbfWriter, RecordTakenOutAndAddedLater) {
    TempDir tmp;
    const auto arq = tmp / "t.dbf";
    DbfWriter::criar(arq, camposExemplo(), CodePage::Cp1252);
    {
        DbfWriter t(arq);
        t.append();
        t.setInteiro("cod", 1);
        // Takes the open record out as raw bytes and ends the append without counting it. The
        // bytes can be kept and posted later.
        const std::string primeiro = t.retirar();
        EXPECT_THROW(t.retirar(), ErroArquivo);  // nothing is being appended any more
        EXPECT_EQ(t.registros(), 0u);
        t.append();
        t.setInteiro("cod", 2);
        t.post();
        // Posts the kept bytes as a complete record, with no append before it. They must have the
        // table's record length, and they land after record 2, which reverses the order in which
        // the two were filled.
        t.post(primeiro);
        EXPECT_THROW(t.post(std::string("too short")), ErroArquivo);
        t.fechar();
    }
    const auto tab = lerComDbfread(arq);
    ASSERT_EQ(tab.registros.size(), 2u);
    EXPECT_EQ(tab.registros[0].at("COD"), "2");
    EXPECT_EQ(tab.registros[1].at("COD"), "1");
}

// Posted records count for nothing until fechar runs. A writer destroyed without it, as when an
// exception unwinds, leaves the table as it was.
TEST(DbfWriter, NotClosedAddsNothing) {
    TempDir tmp;
    const auto arq = tmp / "t.dbf";
    DbfWriter::criar(arq, camposExemplo(), CodePage::Cp1252);
    {
        DbfWriter t(arq);
        t.append();
        t.setInteiro("cod", 1);
        t.post();
    }
    EXPECT_TRUE(lerComDbfread(arq).registros.empty());
}

TEST(DbfWriter, ALinkIsNeverWrittenThroughAndNewTablesTakeTheUmask) {
    TempDir tmp, fora;
    // A table made over a link replaces the link; its mode comes from the umask.
    for (unsigned int umask : {0007u, 0022u}) {
        SCOPED_TRACE(umask);
        test::UmaskDoTeste u(umask);
        const auto arq = tmp / "t.dbf";
        // Clears away the table the previous round made, so that a link can be planted under the
        // same name.
        std::filesystem::remove(arq);
        const auto vitima = test::plantarLink(arq, fora / ("vitima" + std::to_string(umask)));
        DbfWriter::criar(arq, camposExemplo(), CodePage::Cp1252);
        // symlink_status looks at the entry itself; status would follow a link and so could not
        // report one.
        EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(arq)));
        EXPECT_EQ(test::modoDe(arq), 0666u & ~umask);
        EXPECT_EQ(test::lerArquivo(vitima), "intacto");
        EXPECT_TRUE(lerComDbfread(arq).registros.empty());
    }
    // The writer opens only a regular file reached without a link: a link to a table is refused and the
    // table it leads to is left as it was.
    DbfWriter::criar(fora / "alvo.dbf", camposExemplo(), CodePage::Cp1252);
    const std::string antes = test::lerArquivo(fora / "alvo.dbf");
    std::filesystem::create_symlink(fora / "alvo.dbf", tmp / "link.dbf");
    try {
        DbfWriter t(tmp / "link.dbf");
        ADD_FAILURE() << "no error";
    } catch (const ErroArquivo& e) {
        EXPECT_NE(std::string(e.what()).find("é um link simbólico"), std::string::npos) << e.what();
    }
    EXPECT_EQ(test::lerArquivo(fora / "alvo.dbf"), antes);
}

// The comparison with the installed templates skips the first four bytes, the version and the date
// of the last change, because the build may have run on another day than the test.
TEST(OrderTemplates, GeneratedTemplatesHaveTheErpColumns) {
    TempDir tmp;
    gerarModelosPedidos(tmp.path());
    const auto ped = lerComDbfread(tmp / "pedidos_tmp.dbf");
    EXPECT_EQ(ped.codificacao, "cp1252");
    // The order of the columns is part of the check, and the types below are looked up by
    // position: 1 is COD_PED, 16 is TOTAL and 17 is OBS.
    const std::vector<std::string> esperados = {
        "XML",      "COD_PED", "CODCLI",   "N_FANT",   "RAZAO",    "CNPJ_CPF", "IE",       "FONE",     "EMAIL",
        "DATA_PED", "ROTA",    "VENDEDOR", "SUBTOTAL", "DESCONTO", "TOTVENDA", "TOTBONIF", "TOTAL",    "OBS",
        "PRAZO",    "CONPAG",  "CONTATO",  "CEP",      "UF",       "CIDADE",   "BAIRRO",   "ENDERECO", "NUMERO"};
    EXPECT_EQ(ped.campos, esperados);
    EXPECT_EQ(ped.tipos[1], "N(11,0)");
    EXPECT_EQ(ped.tipos[16], "N(18,4)");
    EXPECT_EQ(ped.tipos[17], "C(254)");
    const auto it = lerComDbfread(tmp / "it_ped_tmp.dbf");
    EXPECT_EQ(it.campos, (std::vector<std::string>{"XML", "COD_PED", "COD_ITEM", "ROTA", "DESCRICAO", "QUANTIDADE",
                                                   "VALOR", "SUBTOTAL"}));
    // COD_ITEM is a character field, although COD_PED in the orders table is numeric.
    EXPECT_EQ(it.tipos[2], "C(11)");
    EXPECT_EQ(it.tipos[5], "N(18,4)");
    const auto st = lerComDbfread(tmp / "st_ped_tmp.dbf");
    EXPECT_EQ(st.campos, (std::vector<std::string>{"PEDIDO", "ROTA", "STATUS"}));
    // The build installs the same templates beside the programs.
    for (const auto& m : modelosPedidos())
        EXPECT_EQ(test::lerArquivo(std::filesystem::path(ZARN_BIN_DIR) / "data" / m.arquivo).substr(4),
                  test::lerArquivo(tmp / m.arquivo).substr(4))
            << m.arquivo;
}

}  // namespace
}  // namespace zarn
