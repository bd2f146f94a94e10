// ZARN_TEST_THREADS: the invoice watcher runs on its own thread.
// The invoice results against the private MariaDB server and real files in company 1's export folder.
#include "invoice/InvoiceWatcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "SiteOrdersFixture.h"
#include "base/Errors.h"
#include "orders/InvoiceResults.h"
#include "orders/Pedidos.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

// Gives two uppercase digits a byte, the same form as MariaDB's HEX(), so its result can be
// compared with notas(). The loop variable must be unsigned: 0xE7 gives indexes 14 and 7, "E7",
// while a signed char would be negative and index before the table.
std::string hex(std::string_view bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

// Most tests call vigia.passagem() on the test's own thread, so a pass has finished when the
// checks begin. They drop files into exp(), run one or more passes, then read the site through
// estado() and notas() and the log through logTxt(). The globals gConfig, gListaNotas and gArqNota
// are shared with the code under test.
class InvoiceWatcherTest : public test::SiteOrdersTest {
protected:
    void SetUp() override {
        SiteOrdersTest::SetUp();
        prepararNotas();
        // Done last, so that lines logged during the set-up are gone and a test can expect an
        // empty log. Removing a file that does not exist is no error here.
        fs::remove(tmp / "home" / "log.txt");
    }
    void TearDown() override {
        // Runs before the base class clears up, so a watcher thread left on by a failed ASSERT is
        // stopped first. It is also called when no watcher was started or when the test has
        // already stopped it, so it has to accept both.
        desligarVigiaNotas();
        SiteOrdersTest::TearDown();
    }
    // Leaves mensagem_nf to the column's default, which estado() shows as nothing after the bar:
    // "P|". The arguments go into the SQL text unescaped, so pass only plain literals.
    void pedido(int numero, const std::string& rota, const std::string& stnf = "P") {
        db().executar("INSERT INTO " + t("pedidos") + " (numero, identificacao, statusRetorno, stnf) VALUES (" +
                      std::to_string(numero) + ", '" + rota + "', -1, '" + stnf + "')");
    }
    // stnf and mensagem_nf of the order, as "stnf|mensagem".
    std::string estado(int numero, const std::string& rota) {
        return valor("SELECT CONCAT(stnf, '|', mensagem_nf) FROM " + t("pedidos") +
                     " WHERE numero = " + std::to_string(numero) + " AND identificacao = '" + rota + "'");
    }
    // Rows come in id order, joined by commas, as in "21/1/...,20/1/...". HEX keeps NUL and other
    // non-text bytes comparable, and IFNULL turns the NULL that GROUP_CONCAT gives for an empty
    // table into an empty string.
    std::string notas() {
        return valor(
            "SELECT IFNULL(GROUP_CONCAT(CONCAT(numPedido, '/', rota, '/', HEX(dadosNota)) ORDER BY id), '') FROM " +
            t("notas"));
    }
    fs::path exp(const std::string& nome) const { return tmp / "exp" / nome; }
    // A missing log.txt counts as empty, because SetUp removes it and a pass with nothing to say
    // leaves it missing.
    std::string logTxt() const { return fs::exists(tmp / "home" / "log.txt") ? log() : std::string(); }
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    static std::size_t ocorrencias(const std::string& texto, const std::string& parte) {
        std::size_t n = 0;
        for (auto i = texto.find(parte); i != std::string::npos; i = texto.find(parte, i + 1)) ++n;
        return n;
    }
    // Waits (up to `ms`) for a condition that the watcher's thread brings about.
    template <class F>
    static bool aguardar(F condicao, int ms = 10000) {
        const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The condition is tested before the deadline, so one that already holds returns true
        // without sleeping, and it gets another test after each 20 ms sleep.
        while (!condicao()) {
            if (std::chrono::steady_clock::now() > fim) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // Driven by hand through passagem(); the tests that use it start no thread. ligarVigiaNotas()
    // is not given this object.
    InvoiceWatcher vigia{100};
    // The line feed and carriage return before the message are written as visible text: the entry stays one line.
    const std::string kErro = " Erro: Envio de dados de nota com problemas.\\n\\r";
};

TEST_F(InvoiceWatcherTest, TransmittedInvoiceIsStoredByteForByte) {
    pedido(123, "7");
    // The same number on another route: an order is identified by number and route together, and
    // an update by number alone would change this row as well.
    pedido(123, "8");
    // The explicit length is needed because the text holds a NUL, where the plain constructor
    // would stop. The bytes after it, the quotes and the backslash would show a text conversion or
    // a missing escape on the way to the database.
    const std::string doc("<?xml version=\"1.0\"?>\r\n<nfe>\0\xff\xe7\x01'\\\"</nfe>", 35);
    // The name carries the key: NF, the order number 123, the route 7, then OK for a transmitted
    // document or ER for an error report.
    test::escreverArquivo(exp("NF123-7-OK.xml"), doc);
    vigia.passagem();
    EXPECT_FALSE(fs::exists(exp("NF123-7-OK.xml")));
    EXPECT_EQ(notas(), "123/7/" + hex(doc));
    EXPECT_EQ(estado(123, "7"), "T|Nota Fiscal transmitida.");
    EXPECT_EQ(estado(123, "8"), "P|");  // the other route's order is left alone
    const std::string l = logTxt();
    EXPECT_NE(l.find(" DADOS DE NOTA GERADO: Numero=123 rota=7\r\n"), std::string::npos) << l;
    EXPECT_NE(l.find(" PEDIDO ATUALIZADO: Numero=123 rota=7 status=T\r\n"), std::string::npos) << l;
    EXPECT_EQ(l.find(kErro), std::string::npos) << l;
}

TEST_F(InvoiceWatcherTest, ErrorReportSetsTheMessage) {
    pedido(123, "7");
    test::escreverArquivo(exp("NF123-7-ER.txt"), "Rejeicao\r\nCNPJ invalido\r\n");
    vigia.passagem();
    EXPECT_FALSE(fs::exists(exp("NF123-7-ER.txt")));
    // The line breaks are dropped and nothing is put in their place, so the two lines of the
    // report run together as "RejeicaoCNPJ".
    EXPECT_EQ(estado(123, "7"), "E|RejeicaoCNPJ invalido");
    EXPECT_EQ(notas(), "");
    EXPECT_NE(logTxt().find(" PEDIDO ATUALIZADO: Numero=123 rota=7 status=E\r\n"), std::string::npos);
    // A later result for the same order overwrites both columns.
    test::escreverArquivo(exp("NF123-7-OK.xml"), "<nfe/>");
    vigia.passagem();
    EXPECT_EQ(estado(123, "7"), "T|Nota Fiscal transmitida.");
}

TEST_F(InvoiceWatcherTest, ReportTextInTheErpCodePageAndLongerThanTheColumn) {
    pedido(40, "2");
    pedido(41, "2");
    // 0xE7, 0xE3 and 0xE1 are ç, ã and á in the single-byte code page. A hex escape takes in all
    // hex digits that follow it, so in new texts the next letter must not be a to f.
    test::escreverArquivo(exp("NF40-2-ER.txt"), "Rejei\xE7\xE3o: \r\nNCM inv\xE1lido\r\n");
    std::string longo;
    for (int i = 0; i < 30; ++i) longo += "\xE7\xE3o ";  // 120 characters
    test::escreverArquivo(exp("NF41-2-ER.txt"), longo);
    vigia.passagem();
    // The expected text is UTF-8, so this checks the conversion as well. The space before the line
    // break stays while the break itself goes.
    EXPECT_EQ(estado(40, "2"), "E|Rejeição: NCM inválido");
    // Of the 120 characters sent, 100 are kept. CHAR_LENGTH counts characters, so the accented
    // letters count once however many bytes they take.
    EXPECT_EQ(valor("SELECT CHAR_LENGTH(mensagem_nf) FROM " + t("pedidos") + " WHERE numero = 41"), "100");
    EXPECT_FALSE(fs::exists(exp("NF41-2-ER.txt")));
}

TEST_F(InvoiceWatcherTest, EmptyCnpjFolderIsNotScanned) {
    pedido(123, "7");
    // Three blanks, not an empty string: a CNPJ made only of spaces has to count as empty too.
    gConfig.emp1.cnpj = "   ";
    test::escreverArquivo(exp("NF123-7-ER.txt"), "Rejeicao");
    // The list is created here so that the test can see that the passes put nothing into it,
    // although a file with a valid name is waiting.
    gListaNotas = std::make_unique<std::vector<std::string>>();
    vigia.passagem();
    vigia.passagem();
    EXPECT_TRUE(fs::exists(exp("NF123-7-ER.txt")));
    EXPECT_TRUE(gListaNotas->empty());
    EXPECT_EQ(estado(123, "7"), "P|");
    EXPECT_EQ(logTxt(), "");
    // The list is global and outlives the fixture, so it is released here or the next test would
    // start with it.
    gListaNotas.reset();
}

TEST_F(InvoiceWatcherTest, UnparseableNamesAreSetAsideAndThePassGoesOn) {
    pedido(1, "1");
    pedido(2, "1");
    // The names break the pattern in different places: no dash at all, no route, a number that is
    // not numeric, a route that is not numeric, and an empty number.
    const std::vector<std::string> ruins = {"NFnodash.xml", "NF123.xml", "NFx-1-OK.xml", "NF5-y-ER.txt", "NF-1-OK.xml"};
    test::escreverArquivo(exp("NF1-1-OK.xml"), "<nfe>1</nfe>");
    for (const std::string& n : ruins) test::escreverArquivo(exp(n), "conteudo " + n);
    test::escreverArquivo(exp("NF2-1-ER.txt"), "Rejeicao");
    vigia.passagem();
    // The second pass checks that entries already moved away are not reported again; the counts
    // below would otherwise be 2.
    vigia.passagem();
    EXPECT_EQ(estado(1, "1"), "T|Nota Fiscal transmitida.");
    EXPECT_EQ(estado(2, "1"), "E|Rejeicao");
    EXPECT_EQ(notas(), "1/1/" + hex("<nfe>1</nfe>"));
    const fs::path rejeitados = tmp / "imp" / "rejeitados";
    for (const std::string& n : ruins) {
        EXPECT_FALSE(fs::exists(exp(n))) << n;
        EXPECT_EQ(test::lerArquivo(rejeitados / n), "conteudo " + n);
        EXPECT_EQ(ocorrencias(logTxt(),
                              " Erro: Arquivo de nota não reconhecido movido para " + (rejeitados / n).string() + ": "),
                  1u)
            << logTxt();
    }
    // Setting a file aside has its own message and must not be reported as a failure to send.
    EXPECT_EQ(ocorrencias(logTxt(), kErro), 0u) << logTxt();
}

// The order's state cannot be set (a trigger of the site refuses it) on every pass: the document is not
// stored either, the file waits with one log line, the other files are recorded, and once the site takes
// the state the document is stored once.
TEST_F(InvoiceWatcherTest, PersistentStateFailureStoresNoDocumentAndBlocksNoOtherFile) {
    pedido(20, "1");
    pedido(21, "1");
    // The trigger refuses only the change of order 20 to 'T'. SIGNAL makes that UPDATE fail with
    // an ordinary SQL error while the connection stays usable, so order 21 can still be recorded
    // in the same pass.
    db().executar("CREATE TRIGGER zarn.`" + p + "recusa` BEFORE UPDATE ON " + t("pedidos") +
                  " FOR EACH ROW BEGIN IF NEW.numero = 20 AND NEW.stnf = 'T' THEN"
                  " SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'estado recusado'; END IF; END");
    test::escreverArquivo(exp("NF20-1-OK.xml"), "<nfe>20</nfe>");
    test::escreverArquivo(exp("NF21-1-OK.xml"), "<nfe>21</nfe>");
    // Order 20 fails in all four passes, yet the log counts below stay at 1: a repeated failure of
    // the same file is not logged again.
    for (int i = 0; i < 4; ++i) vigia.passagem();
    EXPECT_TRUE(fs::exists(exp("NF20-1-OK.xml")));
    EXPECT_FALSE(fs::exists(exp("NF21-1-OK.xml")));
    EXPECT_EQ(notas(), "21/1/" + hex("<nfe>21</nfe>"));
    EXPECT_EQ(estado(20, "1"), "P|");
    EXPECT_EQ(ocorrencias(logTxt(), "estado recusado"), 1u) << logTxt();
    EXPECT_EQ(ocorrencias(logTxt(), kErro + "NF20-1-OK.xml: "), 1u) << logTxt();

    db().executar("DROP TRIGGER " + std::string("zarn.`") + p + "recusa`");
    vigia.passagem();
    EXPECT_FALSE(fs::exists(exp("NF20-1-OK.xml")));
    // Order 21 was stored during the failing passes and has the lower id, so it is listed first. A
    // document kept from an earlier attempt for order 20 would show up here as an extra entry.
    EXPECT_EQ(notas(), "21/1/" + hex("<nfe>21</nfe>") + ",20/1/" + hex("<nfe>20</nfe>"));
    EXPECT_EQ(estado(20, "1"), "T|Nota Fiscal transmitida.");
}

// rejeitados on another file system than the export folder: a regular file is copied there (a file of our
// own, never written through what stands at the name) and removed; a link cannot be renamed across, so
// it stays where it is, said once, and its target is never read.
TEST_F(InvoiceWatcherTest, SetAsideAcrossFileSystems) {
    std::string modelo = "/dev/shm/zarn-rejeitados-XXXXXX";
    // mkdtemp writes the generated name over the XXXXXX in place, so it needs the string's own
    // writable buffer and not c_str().
    if (!::mkdtemp(modelo.data())) GTEST_SKIP() << "no /dev/shm";
    const fs::path outra(modelo);
    // The folder lies outside the fixture's tmp, so this guard deletes it on every return from the
    // test, including the skip below.
    struct Remover {
        fs::path p;
        ~Remover() { fs::remove_all(p); }
    } remover{outra};
    struct stat a {
    }, b{};
    // A rename fails only between different devices. With equal st_dev values the move would be a
    // plain rename and the copying would go untested, so the test is skipped.
    if (::stat(outra.c_str(), &a) != 0 || ::stat((tmp / "exp").c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system";
    // rejeitados is created under the import path, so pointing that path at the other file system
    // is enough to make the move cross over.
    gConfig.emp1.path_import = outra.string();
    const fs::path vitima = tmp / "home" / "monitor.ini";
    test::escreverArquivo(exp("NFx-1-OK.xml"), "conteudo ruim");
    fs::create_symlink(vitima, exp("NF7-1-OK.xml"));
    pedido(7, "1");
    vigia.passagem();
    // The link is still in the export folder for this pass, and the single log line expected below
    // shows that it is not reported twice.
    vigia.passagem();
    EXPECT_FALSE(fs::exists(exp("NFx-1-OK.xml")));
    EXPECT_EQ(test::lerArquivo(outra / "rejeitados" / "NFx-1-OK.xml"), "conteudo ruim");
    // symlink_status looks at the link itself; fs::exists would follow it and answer for
    // monitor.ini.
    EXPECT_EQ(fs::symlink_status(exp("NF7-1-OK.xml")).type(), fs::file_type::symlink);
    EXPECT_EQ(fs::symlink_status(outra / "rejeitados" / "NF7-1-OK.xml").type(), fs::file_type::not_found);
    EXPECT_EQ(ocorrencias(logTxt(),
                          " Erro: Arquivo de nota não reconhecido (é um link simbólico) não pôde ser"
                          " movido para " +
                              (outra / "rejeitados").string() + ": "),
              1u)
        << logTxt();
    EXPECT_EQ(estado(7, "1"), "P|");
    EXPECT_EQ(notas(), "");
}

// Recorded again (its first recording was committed but the answer lost): no second copy; another
// document for the same order is stored beside the first.
TEST_F(InvoiceWatcherTest, TheSameDocumentRecordedAgainIsStoredOnce) {
    pedido(30, "1");
    test::escreverArquivo(exp("NF30-1-OK.xml"), "<nfe>30</nfe>");
    // Fills the global gArqNota from the file's name, and the calls below take the order and the
    // document from it. Calling ComitarDadosNota twice stands for a recording whose answer was
    // lost; both calls must return true, although only one row is stored.
    lerArquivoNota("NF30-1-OK.xml");
    EXPECT_TRUE(TPedidos().ComitarDadosNota(p, gArqNota, nullptr));
    EXPECT_TRUE(TPedidos().ComitarDadosNota(p, gArqNota, nullptr));
    EXPECT_EQ(notas(), "30/1/" + hex("<nfe>30</nfe>"));
    test::escreverArquivo(exp("NF30-1-OK.xml"), "<nfe>30 corrigida</nfe>");
    vigia.passagem();
    // The comparison covers the content: the same order and route with other bytes gives a second
    // row after the first.
    EXPECT_EQ(notas(), "30/1/" + hex("<nfe>30</nfe>") + ",30/1/" + hex("<nfe>30 corrigida</nfe>"));
}

TEST_F(InvoiceWatcherTest, ErrorReportForAnOrderNotOnTheSite) {
    test::escreverArquivo(exp("NF999-7-ER.txt"), "Rejeicao");
    TPedidos ped;
    lerArquivoNota("NF999-7-ER.txt");
    // No row matches order 999, and the result is still true. The pass can then remove the file; a
    // failure would keep it waiting for an order that may never come.
    EXPECT_TRUE(ped.ComitarDadosNota(p, gArqNota, nullptr));
    vigia.passagem();
    EXPECT_FALSE(fs::exists(exp("NF999-7-ER.txt")));
    EXPECT_EQ(ocorrencias(logTxt(), kErro), 0u);
}

TEST_F(InvoiceWatcherTest, EmptyTransmittedFileIsLeftWithoutALogLine) {
    pedido(5, "1");
    test::escreverArquivo(exp("NF5-1-OK.xml"), "");
    vigia.passagem();
    vigia.passagem();
    EXPECT_TRUE(fs::exists(exp("NF5-1-OK.xml")));
    EXPECT_EQ(notas(), "");
    EXPECT_EQ(estado(5, "1"), "P|");
    EXPECT_EQ(logTxt(), "");
    TPedidos ped;
    lerArquivoNota("NF5-1-OK.xml");
    // The same case without the watcher: an empty document is refused with false and no exception,
    // which is why the file stays where it is.
    EXPECT_FALSE(ped.ComitarDadosNota(p, gArqNota, nullptr));
}

TEST_F(InvoiceWatcherTest, OtherEntriesAreLeftAndTheListHoldsTheResults) {
    pedido(1, "1");
    test::escreverArquivo(exp("export.txt"), "EXPORTAR DADOS");
    // NF has to stand at the start of the name, so this one is ignored. The lower-case nf1 file
    // below is taken, so the prefix is matched without regard to case.
    test::escreverArquivo(exp("xNF1-1-OK.xml"), "x");
    fs::create_directories(exp("NF-pasta"));
    test::escreverArquivo(exp("nf1-1-OK.xml"), "<nfe/>");
    gListaNotas = std::make_unique<std::vector<std::string>>();
    vigia.passagem();
    // A sorted copy, because a folder is read in no fixed order. Upper case sorts before lower
    // case, so NF-pasta comes first. The list still holds the names although both entries have
    // left the folder by now.
    std::vector<std::string> lista = *gListaNotas;
    std::sort(lista.begin(), lista.end());
    EXPECT_EQ(lista, (std::vector<std::string>{"NF-pasta", "nf1-1-OK.xml"}));
    EXPECT_FALSE(fs::exists(exp("nf1-1-OK.xml")));
    for (const char* n : {"export.txt", "xNF1-1-OK.xml"}) EXPECT_TRUE(fs::exists(exp(n))) << n;
    // A folder named like a result is no result: set aside whole.
    EXPECT_FALSE(fs::exists(exp("NF-pasta")));
    EXPECT_TRUE(fs::is_directory(tmp / "imp" / "rejeitados" / "NF-pasta"));
    EXPECT_EQ(ocorrencias(logTxt(), kErro), 0u) << logTxt();
    gListaNotas.reset();
}

// Entries named like results that are no regular file: links (to the monitor's settings with the site's
// scrambled password, to the process's environment, to nothing), a FIFO, a folder. What they point to never
// reaches the site; each name (the link itself, never its target) is moved into rejeitados with one line,
// and the good files beside them are recorded in the same pass. A name set aside again replaces nothing.
TEST_F(InvoiceWatcherTest, EntriesThatAreNoRegularFileAreSetAsideUnread) {
    const fs::path vitima = tmp / "home" / "monitor.ini";
    const std::string segredo = test::lerArquivo(vitima);
    // Makes sure the target really holds something that could leak; with an empty file the checks
    // below would prove nothing.
    ASSERT_NE(segredo.find("SENHA"), std::string::npos);
    // Returns a function that creates the link later. The target is captured by copy because alvo
    // may refer to a temporary, such as tmp / "nada", that is gone when the function runs.
    auto link = [](const fs::path& alvo) { return [alvo](const fs::path& f) { fs::create_symlink(alvo, f); }; };
    // One entry to plant: the order its name points at, how to create it, the type it must still
    // have in rejeitados, and the reason that ends its log line.
    struct Caso {
        int pedido;
        const char* nome;
        std::function<void(const fs::path&)> criar;
        fs::file_type tipo;
        const char* motivo;
    };
    const std::vector<Caso> casos = {
        {556, "NF556-1-OK.xml", link(vitima), fs::file_type::symlink, "é um link simbólico"},
        {557, "NF557-1-ER.txt", link(vitima), fs::file_type::symlink, "é um link simbólico"},
        {558, "NF558-1-OK.xml", link("/proc/self/environ"), fs::file_type::symlink, "é um link simbólico"},
        {559, "NF559-1-ER.txt", link(tmp / "nada"), fs::file_type::symlink, "é um link simbólico"},
        {560, "NF560-1-OK.xml", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, fs::file_type::fifo,
         "não é um arquivo comum"},
        {561, "NF561-1-ER.txt",
         [](const fs::path& f) {
             // The folder gets a file inside, so the check on dentro.txt can show that it was
             // moved with its content.
             fs::create_directories(f);
             test::escreverArquivo(f / "dentro.txt", "conteudo");
         },
         fs::file_type::directory, "é uma pasta"},
    };
    pedido(1, "1");
    pedido(2, "1");
    // The planted names belong to real orders, so an entry read by mistake would change a row and
    // be noticed; without the rows an update would match nothing.
    for (const Caso& c : casos) pedido(c.pedido, "1");
    test::escreverArquivo(exp("NF1-1-OK.xml"), "<nfe>1</nfe>");
    test::escreverArquivo(exp("NF2-1-ER.txt"), "Rejeicao");
    for (const Caso& c : casos) c.criar(exp(c.nome));
    vigia.passagem();

    EXPECT_EQ(notas(), "1/1/" + hex("<nfe>1</nfe>"));
    EXPECT_EQ(estado(1, "1"), "T|Nota Fiscal transmitida.");
    EXPECT_EQ(estado(2, "1"), "E|Rejeicao");
    const fs::path rejeitados = tmp / "imp" / "rejeitados";
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The status of the entry itself is needed here: the link to "nada" has no target, and
        // fs::exists would call it missing even if it had not been moved.
        EXPECT_EQ(fs::symlink_status(exp(c.nome)).type(), fs::file_type::not_found);
        EXPECT_EQ(fs::symlink_status(rejeitados / c.nome).type(), c.tipo);
        EXPECT_EQ(estado(c.pedido, "1"), "P|");
        EXPECT_EQ(ocorrencias(logTxt(), " Erro: Arquivo de nota não reconhecido movido para " +
                                            (rejeitados / c.nome).string() + ": " + c.motivo + "\r\n"),
                  1u)
            << logTxt();
    }
    EXPECT_EQ(fs::read_symlink(rejeitados / "NF556-1-OK.xml"), vitima);
    EXPECT_EQ(test::lerArquivo(vitima), segredo);
    EXPECT_EQ(test::lerArquivo(rejeitados / "NF561-1-ER.txt" / "dentro.txt"), "conteudo");
    // Counts messages other than the expected ones over all orders, so target text that landed in
    // an unrelated order is found too.
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("pedidos") +
                    " WHERE mensagem_nf NOT IN ('', 'Rejeicao',"
                    " 'Nota Fiscal transmitida.')"),
              "0");
    EXPECT_EQ(ocorrencias(logTxt(), kErro), 0u) << logTxt();

    // The same name planted again is set aside beside the first, which stays as it was.
    fs::create_symlink(vitima, exp("NF556-1-OK.xml"));
    vigia.passagem();
    // The name is already taken in rejeitados, so the newcomer gets the suffix ".1" and the first
    // entry keeps its name.
    EXPECT_EQ(fs::read_symlink(rejeitados / "NF556-1-OK.xml.1"), vitima);
    EXPECT_EQ(fs::read_symlink(rejeitados / "NF556-1-OK.xml"), vitima);
    EXPECT_EQ(notas(), "1/1/" + hex("<nfe>1</nfe>"));

    // The operations called on their own refuse a link too, without reading its target.
    fs::create_symlink(vitima, exp("NF556-1-OK.xml"));
    fs::create_symlink(vitima, exp("NF557-1-ER.txt"));
    // An OK name is only parsed here and its document is opened in ComitarDadosNota, so that is
    // the call that throws. For an ER name the report is read by lerArquivoNota itself, which
    // throws on the link.
    lerArquivoNota("NF556-1-OK.xml");
    EXPECT_THROW(TPedidos().ComitarDadosNota(p, gArqNota, nullptr), ErroArquivo);
    EXPECT_THROW(lerArquivoNota("NF557-1-ER.txt"), ErroArquivo);
    EXPECT_EQ(notas(), "1/1/" + hex("<nfe>1</nfe>"));
    EXPECT_EQ(estado(557, "1"), "P|");
}

TEST_F(InvoiceWatcherTest, SiteStoppedAndRestartedWhileFilesWait) {
    pedido(10, "1");
    pedido(11, "1");
    // Use only EXPECT until db().start(): an ASSERT would return from the test with the server
    // still stopped.
    db().stop();
    test::escreverArquivo(exp("NF10-1-OK.xml"), "<nfe>10</nfe>");
    test::escreverArquivo(exp("NF11-1-ER.txt"), "Rejeicao");
    vigia.passagem();
    vigia.passagem();
    EXPECT_TRUE(fs::exists(exp("NF10-1-OK.xml")));
    EXPECT_TRUE(fs::exists(exp("NF11-1-ER.txt")));
    vigia.passagem();
    // Three passes with two waiting files give one line in total, so the outage is reported once
    // and not per file.
    EXPECT_EQ(ocorrencias(logTxt(), kErro), 1u) << logTxt();  // said when the outage starts, not every pass
    db().start();
    vigia.passagem();
    // A second pass after the recovery checks that the line about it is written only once.
    vigia.passagem();
    EXPECT_EQ(ocorrencias(logTxt(), " OK: Envio de dados de nota restabelecido."), 1u) << logTxt();
    EXPECT_EQ(ocorrencias(logTxt(), kErro), 1u) << logTxt();
    EXPECT_FALSE(fs::exists(exp("NF10-1-OK.xml")));
    EXPECT_FALSE(fs::exists(exp("NF11-1-ER.txt")));
    EXPECT_EQ(notas(), "10/1/" + hex("<nfe>10</nfe>"));
    EXPECT_EQ(estado(10, "1"), "T|Nota Fiscal transmitida.");
    EXPECT_EQ(estado(11, "1"), "E|Rejeicao");
}

TEST_F(InvoiceWatcherTest, FileStillBeingWrittenIsNotRecordedHalf) {
    pedido(20, "3");
    const fs::path f = exp("NF20-3-OK.xml");
    std::atomic<bool> escrevendo{true};
    { std::ofstream(f, std::ios::binary) << "<nfe>"; }
    // Appends 200 pieces, flushing each and pausing 5 ms, so for at least a second the passes find
    // a file that keeps growing. The thread uses locals by reference and must be joined before
    // they go out of scope.
    std::thread erp([&] {
        std::ofstream out(f, std::ios::binary | std::ios::app);
        for (int i = 0; i < 200; ++i) {
            out << "<det n=\"" << i << "\"/>" << std::flush;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        out << "</nfe>" << std::flush;
        escrevendo = false;
    });
    while (escrevendo) vigia.passagem();
    erp.join();
    // The last pass of the loop may already have taken the finished file; if not, this one has to.
    if (fs::exists(f)) vigia.passagem();
    EXPECT_FALSE(fs::exists(f));
    // Whatever was recorded is the whole document, once.
    std::string esperado = "<nfe>";
    for (int i = 0; i < 200; ++i) esperado += "<det n=\"" + std::to_string(i) + "\"/>";
    esperado += "</nfe>";
    EXPECT_EQ(valor("SELECT COUNT(*) FROM " + t("notas")), "1");
    // The full length is 2701 bytes: 5 and 6 for the outer tags, 200 times 11 for the fixed part
    // of the pieces, and 490 digits for the numbers 0 to 199.
    EXPECT_EQ(valor("SELECT CONCAT(numPedido, '/', rota, '/', LENGTH(dadosNota)) FROM " + t("notas")),
              "20/3/" + std::to_string(esperado.size()));
    EXPECT_EQ(valor("SELECT dadosNota FROM " + t("notas")), esperado);
}

TEST_F(InvoiceWatcherTest, PendingInvoices) {
    pedido(3, "1");
    pedido(1, "1", "T");
    pedido(2, "1");
    DataSet ds;
    TPedidos ped;
    ASSERT_TRUE(ped.lerNotasSite(ds, p, nullptr));
    ds.abrir();
    std::string numeros;
    for (ds.primeiro(); !ds.eof(); ds.proximo()) numeros += ds.texto("numero") + ",";
    // Order 1 already has state T and is left out. The rows come as 3 and then 2, so a caller must
    // not count on rising numbers.
    EXPECT_EQ(numeros, "3,2,");
    EXPECT_EQ(ds.numCampos(), 1);
    // A company without tables: the two error lines and false.
    gEmpresaAtual = 1;
    auto con = conexao();
    con->setCnpj("semTabelas");
    EXPECT_FALSE(ped.lerNotasSite(ds, "semTabelas", con.get()));
    const std::string l = logTxt();
    EXPECT_NE(
        l.find(
            " ERRO: Realizando consulta das \"notas\" pendentes no servidor MySQL da empresa 1 - CNPJ: semTabelas\r\n"),
        std::string::npos)
        << l;
    EXPECT_NE(l.find(" MSG_ERRO: "), std::string::npos);
}

TEST_F(InvoiceWatcherTest, OperationsTakeTheCallersConnection) {
    pedido(7, "4");
    auto con = conexao();
    TPedidos ped;
    ASSERT_TRUE(ped.AlteraByteNota(p, {0x00, 0x41, 0xFF}, 7, " 04 ", con.get()));
    // The route " 04 " is stored as the number 4, while the log line below repeats the text as it
    // was given.
    EXPECT_EQ(notas(), "7/4/0041FF");
    EXPECT_NE(logTxt().find(" DADOS DE NOTA GERADO: Numero=7 rota= 04 \r\n"), std::string::npos) << logTxt();
    // The fields are file name, order number, route, state and message. Route " 4 " must find
    // route 4, and the quotes and the backslash must reach the column unchanged.
    TRecArqNota r{"NF7- 4 -ER.txt", "7", " 4 ", "E", "it's \\ \"quoted\""};
    ASSERT_TRUE(ped.AlteraStatusNF(p, r, con.get()));
    EXPECT_EQ(estado(7, "4"), "E|it's \\ \"quoted\"");
    // The connection belongs to the caller, so the operations must leave it open.
    EXPECT_TRUE(con->conectado());
    // Outside text never reaches the statement as SQL.
    r.rota = "4' or '1'='1";
    // The route has to convert to a number, so this text ends in an exception before it can widen
    // the WHERE clause. A bad company prefix, in the next call, gives false instead.
    EXPECT_THROW(ped.AlteraStatusNF(p, r, con.get()), ErroConversao);
    EXPECT_FALSE(ped.AlteraStatusNF("x`; drop table y", r, con.get()));
}

TEST_F(InvoiceWatcherTest, WatcherRecordsDroppedFilesAndStopsPromptly) {
    pedido(123, "7");
    pedido(124, "7");
    ligarVigiaNotas();
    ASSERT_TRUE(vigiaNotasLigada());
    ASSERT_TRUE(gListaNotas);
    test::escreverArquivo(exp("NF123-7-OK.xml"), "<nfe>123</nfe>");
    test::escreverArquivo(exp("NF124-7-ER.txt"), "Rejeicao");
    // Only the files are waited for, and the states are read at once. This relies on the watcher
    // removing a file after its result is on the site.
    EXPECT_TRUE(aguardar([&] { return !fs::exists(exp("NF123-7-OK.xml")) && !fs::exists(exp("NF124-7-ER.txt")); }));
    EXPECT_EQ(estado(123, "7"), "T|Nota Fiscal transmitida.");
    EXPECT_EQ(estado(124, "7"), "E|Rejeicao");
    const auto antes = std::chrono::steady_clock::now();
    desligarVigiaNotas();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - antes);
    EXPECT_LT(ms.count(), 1000);  // woken from its sleep, not waited out
    EXPECT_FALSE(vigiaNotasLigada());
    EXPECT_FALSE(gListaNotas);
    // Once stopped, nothing more is recorded.
    test::escreverArquivo(exp("NF123-7-ER.txt"), "Rejeicao");
    // Longer than the watcher's pause and settling time together, with 200 ms to spare, so a
    // thread still running would have had time to take the file.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(InvoiceWatcher::kPausaMs + InvoiceWatcher::kAssentarMs + 200));
    EXPECT_TRUE(fs::exists(exp("NF123-7-ER.txt")));
}

}  // namespace
}  // namespace zarn
