// ZARN_TEST_LOCALE: the stored numbers and their texts.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "base/Errors.h"
#include "db/DataSet.h"
#include "db/DataSetFiltro.h"

namespace zarn {
namespace {

// Builds the open dataset used by many of the tests below: three orders numbered 12, 9 and 7,
// deliberately not sorted, so that a list of numbers also shows that row order is kept. The
// columns entrega, ativo, obs and foto are never filled and therefore stay null, which several
// tests rely on.
DataSet pedidos() {
    DataSet ds;
    ds.definirCampos({{"numero", TipoCampo::Inteiro},
                      {"razao", TipoCampo::Texto, 60},
                      {"nfant", TipoCampo::Texto, 60},
                      {"usuario", TipoCampo::Texto, 20},
                      {"total", TipoCampo::Decimal, 12, 2},
                      {"data", TipoCampo::DataHora},
                      {"entrega", TipoCampo::Data},
                      {"ativo", TipoCampo::Logico},
                      {"obs", TipoCampo::Memo},
                      {"foto", TipoCampo::Binario}});
    ds.abrir();
    struct L {
        int n;
        const char *razao, *nfant, *usuario, *total, *data;
    } linhas[] = {{12, "Padaria São João", "Pão Quente", "ANA", "1234.50", "2023-12-31 10:15:00"},
                  {9, "mercado d'oeste", "Oeste", "bruno", "10", "2024-01-02 08:00:00"},
                  {7, "Açougue Central", "Central", "MARCOS", "0.05", "2024-02-29 23:59:59"}};
    // The texts use the stored form, with a decimal point and the year first. definirTexto accepts
    // this form as well as the display form used in the editing test.
    for (auto& l : linhas) {
        ds.adicionar();
        ds.definirInteiro("numero", l.n);
        ds.definirTexto("razao", l.razao);
        ds.definirTexto("nfant", l.nfant);
        ds.definirTexto("usuario", l.usuario);
        ds.definirTexto("total", l.total);
        ds.definirTexto("data", l.data);
        ds.gravar();
    }
    // Adding leaves the cursor on the last row, and callers expect to start on order 12.
    ds.primeiro();
    return ds;
}

TEST(DataSet, NavigatesAndReadsTypedColumns) {
    DataSet ds = pedidos();
    EXPECT_EQ(ds.quantidade(), 3);
    EXPECT_EQ(ds.registroAtual(), 1);
    // Column names are found without regard to case.
    EXPECT_EQ(ds.inteiro("NUMERO"), 12);
    // "1234.50" was stored; the display text has a comma and no closing zero.
    EXPECT_EQ(ds.texto("total"), "1234,5");
    EXPECT_DOUBLE_EQ(ds.moeda("total"), 1234.5);
    EXPECT_EQ(ds.texto("data"), "31/12/2023 10:15:00");
    EXPECT_EQ(ds.dataHora("data"), (DataHora{2023, 12, 31, 10, 15, 0, 0}));
    EXPECT_TRUE(ds.nulo("entrega"));
    EXPECT_EQ(ds.texto("entrega"), "");
    std::vector<long long> numeros;
    for (ds.primeiro(); !ds.eof(); ds.proximo()) numeros.push_back(ds.inteiro("numero"));
    EXPECT_EQ(numeros, (std::vector<long long>{12, 9, 7}));
    // Moving past the end sets eof but leaves the record number at 3, the last row, and not at 4.
    EXPECT_EQ(ds.registroAtual(), 3);
    EXPECT_TRUE(ds.irPara(2));
    EXPECT_EQ(ds.texto("usuario"), "bruno");
    // Only rows 1 to 3 exist, so the move is refused with false.
    EXPECT_FALSE(ds.irPara(4));
    EXPECT_THROW(ds.texto("naoExiste"), Erro);
    // The final true makes the search ignore case; without it the small letters would not match
    // "Açougue Central".
    EXPECT_TRUE(ds.localizar("razao", "açougue central", true));
    EXPECT_EQ(ds.inteiro("numero"), 7);
}

TEST(DataSet, EditsAppendsAndKeepsRowsWhenClosed) {
    DataSet ds = pedidos();
    ds.irPara(2);
    ds.editar();
    // With a comma present, the point only groups thousands, so "1.000,25" is stored as 1000.25.
    // The date is read day first, so 05/03/2024 is the fifth of March. valor returns this stored
    // form and texto the display form.
    ds.definirTexto("total", "1.000,25");
    ds.definirTexto("entrega", "05/03/2024");
    ds.definirLogico("ativo", true);
    ds.gravar();
    EXPECT_EQ(ds.valor("total"), "1000.25");
    EXPECT_EQ(ds.valor("entrega"), "2024-03-05");
    EXPECT_EQ(ds.texto("ativo"), "True");
    ds.editar();
    ds.definirTexto("usuario", "x");
    ds.cancelar();
    EXPECT_EQ(ds.texto("usuario"), "bruno");
    ds.editar();
    // The text is refused at once, when it is set and not when the row is saved. The row is still
    // being edited afterwards, so it has to be cancelled before anything else.
    EXPECT_THROW(ds.definirTexto("numero", "doze"), ErroConversao);
    ds.cancelar();
    // Closing hides the rows without discarding them: the count drops to 0 and reading a column
    // throws, yet abrir brings all three back.
    ds.fechar();
    EXPECT_EQ(ds.quantidade(), 0);
    EXPECT_THROW(ds.texto("numero"), Erro);
    ds.abrir();
    EXPECT_EQ(ds.quantidade(), 3);
    ds.ultimo();
    ds.apagar();
    EXPECT_EQ(ds.quantidade(), 2);
    // Emptying removes the rows but leaves the dataset open with its ten columns. With no current
    // row, a column then reads as null and does not throw as it does on a closed dataset.
    ds.esvaziar();
    EXPECT_EQ(ds.quantidade(), 0);
    EXPECT_TRUE(ds.eof());
    EXPECT_TRUE(ds.nulo("numero"));  // no current row
    EXPECT_EQ(ds.numCampos(), 10);
}

TEST(DataSet, FiltersWithTheOrderDeskExpressions) {
    DataSet ds = pedidos();
    // Each expression is paired with the order numbers it lets through, in row order. A doubled
    // quote inside a literal stands for one apostrophe, so 'MERCADO D''%' finds "mercado d'oeste".
    // upper() also raises accented letters, as the AÇOUGUE and SÃO cases need. "total > 5"
    // compares numbers: as text, "10" would come before "5" and order 9 would be lost. '%o_' finds
    // nothing, since no name has an "o" just before its last character.
    struct Caso {
        const char* expressao;
        std::vector<long long> numeros;
    } casos[] = {
        {" upper(razao) like 'PADARIA%' or usuario like 'PADARIA%'", {12}},
        {" upper(razao) like 'MERCADO D''%' or usuario like 'MERCADO D''%'", {9}},
        {" upper(nfant) like 'B%' or usuario like 'B%'", {}},  // usuario compares with its own case
        {" upper(razao) like 'AÇOUGUE%'", {7}},
        {"numPedido = 9", {}},
        {"numero = 9", {9}},
        {" numero = 12 and upper(razao) like '%SÃO%'", {12}},
        {"numero <> 12 and (usuario = 'bruno' or usuario = 'MARCOS')", {9, 7}},
        {"total > 5", {12, 9}},
        {"descricao like '%U%'", {}},
        {"razao like '%o_'", {}},
        {"entrega is null", {12, 9, 7}},
    };
    for (const auto& c : casos) {
        // These two expressions name columns that the dataset lacks. They are refused when the
        // filter is set, before a row is read, so the lists given for them are not used.
        if (std::string(c.expressao).find("numPedido") != std::string::npos ||
            std::string(c.expressao).find("descricao") != std::string::npos) {
            EXPECT_THROW(ds.definirFiltro(c.expressao), ErroConversao) << c.expressao;
            continue;
        }
        ds.definirFiltro(c.expressao);
        std::vector<long long> vistos;
        for (ds.primeiro(); !ds.eof(); ds.proximo()) vistos.push_back(ds.inteiro("numero"));
        EXPECT_EQ(vistos, c.numeros) << c.expressao;
        // The count follows the filter, so it must agree with the rows just visited.
        EXPECT_EQ(ds.quantidade(), static_cast<int>(c.numeros.size())) << c.expressao;
    }
    ds.desligarFiltro();
    EXPECT_EQ(ds.quantidade(), 3);
    // A function can serve as the filter in place of an expression. It lets through 9 and 7, hence
    // the count of 2.
    ds.definirFiltro([](const DataSet& d) { return d.inteiro("numero") < 10; });
    EXPECT_EQ(ds.quantidade(), 2);
    ds.definirFiltro("");
    EXPECT_FALSE(ds.filtrado());
    // In turn: no value after the operator, a quote left open, no operator, a parenthesis left
    // open, and a stray character after a complete expression.
    for (const char* ruim : {"numero =", "numero = 'aberto", "numero 12", "(numero = 1", "numero = 1 ;"})
        EXPECT_THROW(ds.definirFiltro(ruim), ErroConversao) << ruim;
}

// A like pattern matches as the general match does, whatever its form (the whole text, its start, its end,
// a part, anything), on texts, integers and a converted number, through upper() too; a null matches none.
TEST(DataSet, LikePatternsMatchInEveryForm) {
    DataSet ds;
    ds.definirCampos({{"id", TipoCampo::Inteiro}, {"t", TipoCampo::Texto, 20}, {"d", TipoCampo::Decimal, 12, 2}});
    ds.abrir();
    const char* textos[] = {"São João", "SÃO", "ab", "a_b", "a%b", "", "ba", "1,5"};
    // The loop runs once more than there are texts. Row 18 is given only its id, so t and d are
    // null there and must match no pattern, not even "%".
    for (int i = 0; i <= 8; ++i) {
        ds.adicionar();
        ds.definirInteiro("id", 10 + i);
        if (i < 8) ds.definirTexto("t", textos[i]);
        // The decimals run from 0,5 to 7,5, written with the comma that the patterns meet in the
        // column's text.
        if (i < 8) ds.definirTexto("d", std::to_string(i) + ",5");
        ds.gravar();
    }
    // The ids are 10 plus the position in textos. Without upper() the case counts: "%Ã%" finds SÃO
    // (11) but not São João (10). The sign _ stands for exactly one character, so "a_b" matches
    // both a_b and a%b but not ab, and "%_" leaves out the empty text (15).
    struct Caso {
        const char* padrao;
        std::vector<long long> ids;  // of "t like padrao"
    } casos[] = {
        {"%", {10, 11, 12, 13, 14, 15, 16, 17}},
        {"%%", {10, 11, 12, 13, 14, 15, 16, 17}},
        {"", {15}},
        {"ab", {12}},
        {"a%", {12, 13, 14}},
        {"%a", {16}},
        {"%%a%%", {12, 13, 14, 16}},
        {"%Ã%", {11}},
        {"S%", {10, 11}},
        {"a_b", {13, 14}},
        {"%_", {10, 11, 12, 13, 14, 16, 17}},
        {"a%b", {12, 13, 14}},
        {"%,5", {17}},
    };
    for (const Caso& c : casos) {
        const std::string literal = "'" + std::string(c.padrao) + "'";
        ds.definirFiltro("t like " + literal);
        std::vector<long long> ids;
        for (ds.primeiro(); !ds.eof(); ds.proximo()) ids.push_back(ds.inteiro("id"));
        EXPECT_EQ(ids, c.ids) << c.padrao;
        // Every other column and form gives what the general match gives on the column's text.
        for (const char* coluna : {"t", "upper(t)", "id", "d", "upper(d)"}) {
            // The filter's count is compared with one worked out by hand below. This covers
            // columns that are not stored as text, whose display text is what the pattern must
            // see.
            ds.definirFiltro(std::string(coluna) + " like " + literal);
            const int passam = ds.quantidade();
            // The filter has to be off before the second count, or the loop would visit only the
            // rows that the filter had already accepted.
            ds.desligarFiltro();
            int esperado = 0;
            const bool alta = std::string(coluna).starts_with("upper");
            // "upper(" is six characters long, so position 6 holds the column's one-letter name. A
            // longer column name would need a different cut.
            const std::string campo = alta ? std::string(coluna).substr(6, 1) : coluna;
            for (ds.primeiro(); !ds.eof(); ds.proximo()) {
                const std::string t = alta ? filtro::maiusculas(ds.texto(campo)) : ds.texto(campo);
                // The comparison adds 1 for a match and 0 otherwise. The null test is needed
                // because texto gives an empty text for a null, which "%" would match.
                esperado += !ds.nulo(campo) && filtro::casaLike(t, c.padrao);
            }
            EXPECT_EQ(passam, esperado) << coluna << " like " << literal;
        }
    }
}

// A search of stored columns joined by or lists, in order, the rows that the same expression lists read one by
// one (inside `not not`), alone, in parentheses and beside other forms; a null cell matches no term.
TEST(DataSet, SearchOfSeveralColumnsListsWhatTheRowByRowReadingLists) {
    DataSet ds;
    ds.definirCampos({{"id", TipoCampo::Inteiro}, {"t", TipoCampo::Texto, 20}, {"u", TipoCampo::Memo}});
    ds.abrir();
    // A nullptr means that the cell is never set and stays null, which is different from the empty
    // text in row 14. Row 15 has both cells null.
    const char* const linhas[][2] = {{"São João", "bola"}, {"SÃO", nullptr},   {"ab", "zz"},  {nullptr, "abz"},
                                     {"a_b", ""},          {nullptr, nullptr}, {"ba", "Cabo"}};
    for (int i = 0; i < 7; ++i) {
        ds.adicionar();
        ds.definirInteiro("id", 10 + i);
        if (linhas[i][0]) ds.definirTexto("t", linhas[i][0]);
        if (linhas[i][1]) ds.definirTexto("u", linhas[i][1]);
        ds.gravar();
    }
    // The ids run from 10 to 16. In the first case t gives 12, 14 and 16, and u adds 10 through
    // "bola", but the rows must still come out in their own order. Under "not", a null cell counts
    // as no match and not as unknown, unlike in SQL: row 15, with two nulls, is therefore listed
    // by "not (...)", as is row 11.
    struct Caso {
        const char* expressao;
        std::vector<long long> ids;
    } casos[] = {
        {"t like '%a%' or u like 'b%'", {10, 12, 14, 16}},
        {"id like '%3' or t like '%Ã%'", {11, 13}},
        {"t like '%%' or u like '%'", {10, 11, 12, 13, 14, 16}},
        {"(t like 'a%' or u like '%z') or id like '%5'", {12, 13, 14, 15}},
        {"t like 'SÃO' or t like 'São%'", {10, 11}},
        {"u like ''", {14}},
        {"t like 'a_b' or u = 'zz'", {12, 14}},
        {"not (t like '%a%' or u like '%a%')", {11, 15}},
        {"t like '%a%' and u like '%o'", {16}},
    };
    for (const Caso& c : casos)
        for (const std::string& e : {std::string(c.expressao), "not not (" + std::string(c.expressao) + ")"}) {
            // Setting a filter replaces the one from the previous turn, so it need not be switched
            // off in between.
            ds.definirFiltro(e);
            std::vector<long long> ids;
            for (ds.primeiro(); !ds.eof(); ds.proximo()) ids.push_back(ds.inteiro("id"));
            EXPECT_EQ(ids, c.ids) << e;
            EXPECT_EQ(ds.quantidade(), static_cast<int>(c.ids.size())) << e;
        }
}

// The rows of a read taken as they are: a fresh, open dataset on its first row, without the earlier
// filter; values that do not make whole rows are refused.
TEST(DataSet, TakesTheRowsOfARead) {
    DataSet ds = pedidos();
    // This filter would hide rows or fail on the new columns, which have no numero; carregar has
    // to drop it.
    ds.definirFiltro("numero = 9");
    std::vector<DataSet::Linha> linhas;
    linhas.push_back({std::string("1"), std::string("Ação")});
    // A nullopt is a null cell. It still takes its place in the row, since each row needs one
    // value for each column.
    linhas.push_back({std::string("2"), std::nullopt});
    ds.carregar({{"codigo", TipoCampo::Inteiro}, {"nome", TipoCampo::Texto, 20}}, std::move(linhas));
    EXPECT_TRUE(ds.aberto());
    EXPECT_EQ(ds.estado(), DataSet::Estado::Navegando);
    EXPECT_FALSE(ds.filtrado());
    EXPECT_EQ(ds.numCampos(), 2);
    EXPECT_EQ(ds.quantidade(), 2);
    EXPECT_EQ(ds.registroAtual(), 1);
    EXPECT_EQ(ds.inteiro("codigo"), 1);
    EXPECT_EQ(ds.texto("nome"), "Ação");
    ds.proximo();
    EXPECT_TRUE(ds.nulo("nome"));
    std::vector<DataSet::Linha> curta;
    // One value for two columns: the row is too short and the whole load is refused.
    curta.push_back({std::string("1")});
    EXPECT_THROW(ds.carregar({{"a", TipoCampo::Inteiro}, {"b", TipoCampo::Inteiro}}, std::move(curta)), Erro);
}

TEST(DataSet, XmlRoundTrip) {
    test::TempDir dir;
    DataSet ds = pedidos();
    ds.editar();
    // The length is given because the text holds a zero byte, at which a plain C string would end
    // after "a". The five bytes are a, zero, b, 0xFF and a line feed.
    std::string bytes("a\0b\xff\n", 5);
    ds.definirTexto("foto", bytes);
    // Quotes, < and & would break an XML attribute if written as they are, and an XML reader turns
    // raw line breaks and tabs in attributes into spaces. The text comes back unchanged only if
    // all of these are escaped.
    ds.definirTexto("obs", "linha 1\r\nlinha 2\t\"aspas\" <&>");
    ds.definirTexto("entrega", "01/02/2024");
    ds.gravar();
    ds.definirFiltro("numero = 9");  // saving writes every row
    ds.salvarXml(dir / "stillCommit.xml");

    DataSet lido;
    lido.carregarXml(dir / "stillCommit.xml");
    EXPECT_TRUE(lido.aberto());
    // All three orders are there, although the filter in force while saving let through only order
    // 9.
    ASSERT_EQ(lido.quantidade(), 3);
    ASSERT_EQ(lido.numCampos(), ds.numCampos());
    for (int i = 0; i < ds.numCampos(); ++i) {
        EXPECT_EQ(lido.campos()[i].nome, ds.campos()[i].nome);
        EXPECT_EQ(lido.campos()[i].tipo, ds.campos()[i].tipo) << ds.campos()[i].nome;
    }
    // The loaded dataset stands on its first row, order 12, which is the one edited above.
    EXPECT_EQ(lido.valor("foto"), bytes);
    EXPECT_EQ(lido.texto("obs"), "linha 1\r\nlinha 2\t\"aspas\" <&>");
    EXPECT_EQ(lido.texto("razao"), "Padaria São João");
    EXPECT_EQ(lido.texto("data"), "31/12/2023 10:15:00");
    EXPECT_EQ(lido.texto("entrega"), "01/02/2024");
    // A null must come back as null and not as false.
    EXPECT_TRUE(lido.nulo("ativo"));
    EXPECT_EQ(lido.campos()[4].tamanho, 12);
    EXPECT_EQ(lido.campos()[4].decimais, 2);
    EXPECT_NE(test::lerArquivo(dir / "stillCommit.xml").find("<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"),
              std::string::npos);
}

TEST(DataSet, LoadsAPacketOfAnEarlierInstallation) {
    // The packet mixes forms that must all be read: "dateTime" beside "datetime", milliseconds
    // with and without a point before them, and TRUE in capitals. The second row has only numero,
    // and an attribute left out means a null.
    const char* xml =
        "<?xml version=\"1.0\" standalone=\"yes\"?>\r\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
        "<FIELD attrname=\"id\" fieldtype=\"i4\" SUBTYPE=\"Autoinc\"/>"
        "<FIELD attrname=\"numero\" fieldtype=\"i4\"/>"
        "<FIELD attrname=\"razao\" fieldtype=\"string\" WIDTH=\"60\"/>"
        "<FIELD attrname=\"total\" fieldtype=\"fixed\" DECIMALS=\"2\" WIDTH=\"12\"/>"
        "<FIELD attrname=\"preco\" fieldtype=\"r8\" SUBTYPE=\"Money\"/>"
        "<FIELD attrname=\"peso\" fieldtype=\"r8\"/>"
        "<FIELD attrname=\"emissao\" fieldtype=\"date\"/>"
        "<FIELD attrname=\"data\" fieldtype=\"dateTime\"/>"
        "<FIELD attrname=\"alterado\" fieldtype=\"datetime\"/>"
        "<FIELD attrname=\"ok\" fieldtype=\"boolean\"/>"
        "<FIELD attrname=\"obs\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\" WIDTH=\"1\"/>"
        "<FIELD attrname=\"grande\" fieldtype=\"i8\"/>"
        "</FIELDS><PARAMS CHANGE_LOG=\"1 0 4\"/></METADATA><ROWDATA>"
        "<ROW RowState=\"4\" id=\"1\" numero=\"12\" razao=\"Padaria\" total=\"10.5\" preco=\"3.25\" peso=\"0.125\" "
        "emissao=\"20231231\" data=\"20231231T10:15:00000\" alterado=\"20240102T08:00:01.500\" ok=\"TRUE\" "
        "obs=\"x\" grande=\"9000000000\"/>"
        "<ROW numero=\"9\"/>"
        "</ROWDATA></DATAPACKET>";
    DataSet ds;
    ds.deXml(xml);
    // The change log and the RowState mark do not keep a row from being loaded.
    ASSERT_EQ(ds.quantidade(), 2);
    EXPECT_EQ(ds.campos()[0].tipo, TipoCampo::Inteiro);
    EXPECT_TRUE(ds.campos()[0].autoIncremento);
    // The subtype decides between types that share a fieldtype: r8 with Money becomes Moeda, and
    // bin.hex with Text becomes Memo.
    EXPECT_EQ(ds.campos()[4].tipo, TipoCampo::Moeda);
    EXPECT_EQ(ds.campos()[8].tipo, TipoCampo::DataHora);
    EXPECT_EQ(ds.campos()[10].tipo, TipoCampo::Memo);
    EXPECT_EQ(ds.texto("total"), "10,5");
    EXPECT_DOUBLE_EQ(ds.moeda("preco"), 3.25);
    EXPECT_EQ(ds.texto("emissao"), "31/12/2023");
    EXPECT_EQ(ds.texto("data"), "31/12/2023 10:15:00");
    // The time 08:00:01.500 keeps its half second as 500 milliseconds.
    EXPECT_EQ(ds.dataHora("alterado").milissegundo, 500);
    EXPECT_TRUE(ds.logico("ok"));
    EXPECT_EQ(ds.inteiro("grande"), 9000000000LL);
    ds.proximo();
    EXPECT_EQ(ds.inteiro("numero"), 9);
    EXPECT_TRUE(ds.nulo("razao"));
    // Text that is no valid packet, here one without field definitions and one that is not XML, is
    // a conversion error, while a file that cannot be opened is an ErroArquivo.
    EXPECT_THROW(ds.deXml("<DATAPACKET><ROWDATA/></DATAPACKET>"), ErroConversao);
    EXPECT_THROW(ds.deXml("not xml"), ErroConversao);
    EXPECT_THROW(ds.carregarXml("/nonexistent/stillCommit.xml"), ErroArquivo);
}

// stillCommit.xml lies in the ERP's import folder: a link under its name is replaced when the packet is
// saved and refused when it is loaded; the file it leads to stays as it was.
TEST(DataSet, XmlThroughAPlantedLink) {
    // Two folders keep the link and the file it leads to apart, so a change to either can be told
    // from the other.
    test::TempDir dir, fora;
    const std::filesystem::path still = dir / "stillCommit.xml";
    const auto vitima = test::plantarLink(still, fora / "vitima.xml", "<DATAPACKET/>");
    try {
        DataSet().carregarXml(still);
        ADD_FAILURE() << "no error";
    } catch (const ErroArquivo& e) {
        EXPECT_NE(std::string(e.what()).find("é um link simbólico"), std::string::npos) << e.what();
    }
    pedidos().salvarXml(still);
    // symlink_status looks at the link itself. The plain status call would follow it and could
    // never report a link.
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(still)));
    // The target still has its first content, so the packet was written to a new file under the
    // link's name and not through the link.
    EXPECT_EQ(test::lerArquivo(vitima), "<DATAPACKET/>");
    DataSet lido;
    // The same path that was refused above now loads, because it has become an ordinary file.
    lido.carregarXml(still);
    EXPECT_EQ(lido.quantidade(), pedidos().quantidade());
}

}  // namespace
}  // namespace zarn
