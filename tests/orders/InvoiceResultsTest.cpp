/*
 * Checks how the name and text of an invoice result file become a record of order, route, status
 * and message. Order, route and status come from the name alone; the report's text is opened only
 * when the status is "E" and then becomes the message. lerArquivoNota leaves its result in the
 * global gArqNota, so a later call replaces it, and the folder it reads depends on state that
 * definirEmpresaNotas and esquecerEmpresaNotas change.
 */
#include "orders/InvoiceResults.h"

#include <gtest/gtest.h>

#include "TempDir.h"
#include "base/Errors.h"
#include "base/MonitorConfig.h"

namespace zarn {
namespace {

TEST(InvoiceResults, NameTable) {
    struct Caso {
        const char* nome;
        const char* pedido;
        const char* rota;
        const char* status;
    };
    // After the two leading letters, the text up to the first "-" is the order, the text up to the
    // next one the route, and the two characters after that the kind. Whatever is not exactly "ER"
    // gives "T", even an empty kind as in "NF9-1-".
    const Caso casos[] = {
        {"NF123-7-OK.xml", "123", "7", "T"},
        {"NF123-7-ER.txt", "123", "7", "E"},
        {"NF123-7-ER", "123", "7", "E"},
        {"NF123-7-er.txt", "123", "7", "T"},      // the kind is compared as written
        {"NF123-7-ERRO-2.txt", "123", "7", "E"},  // only the two characters after the second "-"
        {"NF123.xml", "", "", "T"},               // no "-": no order number, no route
        {"NF-ER.txt", "", "", "E"},               // no route "-": the kind is the rest's first two
        {"NF12-ER.txt", "12", "", "E"},
        {"NF12--ER.txt", "12", "", "E"},
        {"NF 12 - 3 -OK", " 12 ", " 3 ", "T"},  // blanks are kept here and trimmed where read
        {"NF", "", "", "T"},
        {"nf9-1-OK.xml", "9", "1", "T"},
        {"NF9-1-", "9", "1", "T"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const TRecArqNota r = lerNomeArquivoNota(c.nome);
        EXPECT_EQ(r.nomeArq, c.nome);
        EXPECT_EQ(r.pedido, c.pedido);
        EXPECT_EQ(r.rota, c.rota);
        EXPECT_EQ(r.status, c.status);
        // An "E" has no message yet at this stage: the name cannot supply it, only the report can.
        EXPECT_EQ(r.mensagem, r.status == "T" ? "Nota Fiscal transmitida." : "");
    }
}

TEST(InvoiceResults, NameMask) {
    for (const char* n : {"NF1-2-OK.xml", "NF", "nf1-2-OK.xml", "Nf", "NFE.txt"}) EXPECT_TRUE(nomeArquivoNota(n)) << n;
    for (const char* n : {"", "N", "export.txt", "xNF1-2-OK.xml", "sai.txt"}) EXPECT_FALSE(nomeArquivoNota(n)) << n;
}

TEST(InvoiceResults, ReportText) {
    // Line breaks are removed and no blank takes their place, so the words on either side join.
    EXPECT_EQ(mensagemDoRelatorio("Rejeicao\r\nCNPJ invalido\r\n"), "RejeicaoCNPJ invalido");
    EXPECT_EQ(mensagemDoRelatorio("a\nb\rc\r\n\r\nd"), "abcd");
    EXPECT_EQ(mensagemDoRelatorio(""), "");
    EXPECT_EQ(mensagemDoRelatorio("\xEF\xBB\xBFRejei\xC3\xA7\xC3\xA3o\r\n"),
              "Rejei\xC3\xA7\xC3\xA3o");                                                 // UTF-8 with BOM
    EXPECT_EQ(mensagemDoRelatorio("Rejei\xC3\xA7\xC3\xA3o"), "Rejei\xC3\xA7\xC3\xA3o");  // UTF-8
    // E7 and E3 do not form valid UTF-8 here, so the bytes are taken as cp1252 and converted.
    EXPECT_EQ(mensagemDoRelatorio("Rejei\xE7\xE3o\r\n"), "Rejei\xC3\xA7\xC3\xA3o");      // cp1252
}

TEST(InvoiceResults, FirstCharacters) {
    EXPECT_EQ(primeirosCaracteres("abc", 2), "ab");
    EXPECT_EQ(primeirosCaracteres("abc", 5), "abc");
    // The limit counts characters, not bytes: these two take four bytes, and the euro sign below
    // takes three.
    EXPECT_EQ(primeirosCaracteres("\xC3\xA7\xC3\xA3o", 2), "\xC3\xA7\xC3\xA3");
    EXPECT_EQ(primeirosCaracteres("\xE2\x82\xAC\xE2\x82\xAC", 1), "\xE2\x82\xAC");
    // Bytes that are not UTF-8 count as one character each. The literal is split because "a" is a
    // hex digit and would join the \xFE escape.
    EXPECT_EQ(primeirosCaracteres("\xFF\xFE"
                                  "a",
                                  2),
              "\xFF\xFE");
}

TEST(InvoiceResults, Numbers) {
    EXPECT_EQ(numeroDaNota("123"), 123);
    EXPECT_EQ(numeroDaNota(" 7 "), 7);
    // 2147483648 is one more than a 32-bit int can hold.
    for (const char* t : {"", " ", "12a", "2147483648", "1.5"}) EXPECT_THROW(numeroDaNota(t), ErroConversao) << t;
}

TEST(InvoiceResults, ReadsReportFromCompanyOneFolder) {
    test::TempDir dir;
    gConfig = {};
    gConfig.emp1.path_export = dir.path().string();
    // Clears a folder published earlier, so that gConfig's is the one read.
    esquecerEmpresaNotas();
    test::escreverArquivo(dir / "NF5-2-ER.txt", "Rejeicao\r\nCNPJ invalido\r\n");
    lerArquivoNota("NF5-2-ER.txt");
    EXPECT_EQ(gArqNota.status, "E");
    EXPECT_EQ(gArqNota.mensagem, "RejeicaoCNPJ invalido");
    EXPECT_EQ(gArqNota.pedido, "5");
    // A transmitted invoice is not read here.
    lerArquivoNota("NF5-2-OK.xml");
    EXPECT_EQ(gArqNota.status, "T");
    EXPECT_EQ(gArqNota.mensagem, "Nota Fiscal transmitida.");
    // A published folder takes the place of gConfig's.
    test::TempDir outra;
    test::escreverArquivo(outra / "NF5-2-ER.txt", "outra");
    definirEmpresaNotas("1", outra.path().string());
    lerArquivoNota("NF5-2-ER.txt");
    EXPECT_EQ(gArqNota.mensagem, "outra");
    EXPECT_EQ(empresaNotas().cnpj, "1");
    esquecerEmpresaNotas();
    // With the published folder forgotten the first one is read again, and a report missing there
    // raises instead of giving an empty message.
    EXPECT_THROW(lerArquivoNota("NF6-2-ER.txt"), ErroArquivo);
}

}  // namespace
}  // namespace zarn
