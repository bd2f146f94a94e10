// ZARN_TEST_THREADS: many threads write log.txt at once.
#include "base/LogFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "base/CodePage.h"
#include "base/MonitorConfig.h"

namespace zarn {
namespace {

// Gives each test a log folder and two company export folders of its own. The log folder, the
// rotation limits and gConfig are global, so they are set up again for each test.
class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        definirPastaLog(dir.path());
        std::filesystem::create_directories(dir / "e1");
        std::filesystem::create_directories(dir / "e2");
        // Cleared first, so that a code page chosen by an earlier test does not carry over.
        gConfig = {};
        gConfig.emp1.path_export = (dir / "e1").string();
        gConfig.emp2.path_export = (dir / "e2").string();
    }
    // Some tests set tiny limits, which would otherwise stay in force for the tests that follow:
    // back to 10 MiB and 5 old copies.
    void TearDown() override { definirRotacaoLog(10u * 1024 * 1024, 5); }
    test::TempDir dir;
};

TEST_F(LogFilesTest, SaiTable) {
    struct Caso {
        const char* tipo;
        const char* msg;
        const char* emp;
        const char* arquivo;
        const char* esperado;
    };
    // The kind is matched without regard to case or surrounding blanks. For an error or an ok the
    // kind is the first line, and a message that is not blank follows it; for info the message
    // stands alone, so an empty one leaves just a line end.
    const Caso casos[] = {
        {"ERRO", "", "1", "e1", "erro\r\n"},
        {"Erro", "", "2", "e2", "erro\r\n"},
        {" erro ", "Erro ao executar importação", "1", "e1", "erro\r\nErro ao executar importa\xE7\xE3o\r\n"},
        {"ERRO", "   ", "1", "e1", "erro\r\n"},
        {"ok", "IMAGENS ATUALIZADAS", "2", "e2", "ok\r\n"},
        {"INFO", "AGUARDE", "1", "e1", "AGUARDE\r\n"},
        {"info", "", "2", "e2", "\r\n"},
    };
    for (const Caso& c : casos) {
        // The old text is longer than any expected result, so a write that did not replace the
        // whole file would leave a visible tail.
        test::escreverArquivo(dir / c.arquivo / "sai.txt", "old contents that are longer\r\n");
        gravarSai(c.tipo, c.msg, c.emp);
        EXPECT_EQ(test::lerArquivo(dir / c.arquivo / "sai.txt"), c.esperado) << c.tipo << "/" << c.msg;
    }
}

// The ERP reads sai.txt in its own code page; log.txt stays UTF-8 for people.
TEST_F(LogFilesTest, SaiIsWrittenInTheErpCodePage) {
    struct Caso {
        CodePage cp;
        const char* esperado;
    };
    // The same message in two encodings: ç is E7 in cp1252 and 87 in cp850, and a character that
    // the code page lacks becomes a question mark instead of making the write fail.
    const Caso casos[] = {
        {CodePage::Cp1252, "erro\r\nFalha na importa\xE7\xE3o: S\xC3O JO\xC3O \x80 5\r\n"},
        {CodePage::Cp850, "erro\r\nFalha na importa\x87\xC6o: S\xC7O JO\xC7O ? 5\r\n"},  // no € in cp850
    };
    const std::string mensagem = "Falha na importação: SÃO JOÃO € 5";
    for (const Caso& c : casos) {
        // Changed between two calls: gravarSai has to use the code page in force at the moment of
        // writing.
        gConfig.codepageDbf = c.cp;
        gravarSai("ERRO", mensagem, 1);
        EXPECT_EQ(test::lerArquivo(dir / "e1" / "sai.txt"), c.esperado) << nomeIconv(c.cp);
    }
    gravarLog(mensagem);
    EXPECT_EQ(test::lerArquivo(dir / "log.txt"), mensagem + "\r\n");
}

TEST_F(LogFilesTest, SaiIgnoresUnknownCompanyAndKind) {
    // An unknown or empty company, like an unknown kind, is passed over without an exception and
    // without creating a file.
    gravarSai("OK", "", "3");
    gravarSai("OK", "", "");
    gravarSai("AVISO", "x", "1");
    EXPECT_FALSE(std::filesystem::exists(dir / "e1" / "sai.txt"));
    EXPECT_FALSE(std::filesystem::exists(dir / "e2" / "sai.txt"));
}

TEST_F(LogFilesTest, SaiInAMissingFolderRaises) {
    gConfig.emp1.path_export = (dir / "nowhere").string();
    EXPECT_ANY_THROW(gravarSai("OK", "", 1));
}

TEST_F(LogFilesTest, LogLinesAndTheirSwitch) {
    gravarLog("x", false);
    EXPECT_FALSE(std::filesystem::exists(dir / "log.txt"));
    gravarLog("undated");
    // The entry's leading space is what separates it from the time; the function adds none of its
    // own.
    gravarLogData(" Abertura do sistema.");
    std::string log = test::lerArquivo(dir / "log.txt");
    // regex_match has to cover the whole file, so an additional line would fail the test as well.
    EXPECT_TRUE(std::regex_match(
        log, std::regex("undated\r\n\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d Abertura do sistema\\.\r\n")))
        << log;
}

// A CR or LF inside an entry (a name or a message from outside) is written as visible text: it neither
// ends the line nor begins a dated one; the entry's own CRLF stays.
TEST_F(LogFilesTest, LineEndsInsideAnEntryCannotForgeALine) {
    struct Caso {
        std::string texto, linha;
    };
    // Only CR and LF are replaced, each by a backslash and a letter; a tab and other control
    // characters pass through unchanged.
    const std::vector<Caso> casos = {
        {" rota \r\n21/12/2026 05:00:00 OK: tudo certo", " rota \\r\\n21/12/2026 05:00:00 OK: tudo certo"},
        {"a\nb", "a\\nb"},
        {"a\rb", "a\\rb"},
        {"\r\n\r\n", "\\r\\n\\r\\n"},
        {"tab\tand \x01 stay", "tab\tand \x01 stay"},
    };
    for (const Caso& c : casos) {
        std::filesystem::remove(dir / "log.txt");
        gravarLog(c.texto);
        EXPECT_EQ(test::lerArquivo(dir / "log.txt"), c.linha + "\r\n") << c.linha;
        std::filesystem::remove(dir / "log.txt");
        gravarLogData(c.texto);
        const std::string log = test::lerArquivo(dir / "log.txt");
        // The class without CR and LF allows a single line end, the one at the very end.
        EXPECT_TRUE(std::regex_match(log, std::regex("\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d[^\r\n]*\r\n"))) << log;
        // The date and time take 19 characters: 10 for dd/mm/yyyy, a space, and 8 for hh:mm:ss.
        EXPECT_EQ(log.substr(19), c.linha + "\r\n");
    }
}

// Lines of log.txt and its old copies, newest file last (log.N.txt ... log.1.txt, log.txt).
std::vector<std::string> linhasDosLogs(int arquivos, std::size_t bytesMax) {
    std::vector<std::string> todas;
    // Counts down because the highest number is the oldest copy; 0 stands for log.txt itself. The
    // lines therefore come out in the order in which they were written.
    for (int k = arquivos; k >= 0; --k) {
        const auto p = caminhoLogAntigo(k);
        if (!std::filesystem::exists(p)) continue;
        EXPECT_LE(std::filesystem::file_size(p), bytesMax) << p;
        std::istringstream in(test::lerArquivo(p));
        // getline cuts at LF only, so each line keeps its CR, and the callers' patterns include
        // it.
        for (std::string l; std::getline(in, l);) todas.push_back(l);
    }
    return todas;
}

// `threads` threads writing `linhas` numbered lines each into the log at once.
void escreverDeVariasThreads(int threads, int linhas) {
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; ++t)
        ts.emplace_back([t, linhas] {
            for (int i = 0; i < linhas; ++i)
                gravarLog(" thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(100, 'x'));
        });
    // Waiting for all the threads ensures that the files are complete when the caller reads them.
    for (auto& t : ts) t.join();
}

// Every line written by escreverDeVariasThreads is there once and whole.
void conferirLinhasDasThreads(const std::vector<std::string>& linhas, int total) {
    // One digit for the thread: the pattern holds for at most ten threads, numbered 0 to 9.
    const std::regex forma(" thread \\d line \\d+x{100}\r");
    for (const auto& l : linhas) ASSERT_TRUE(std::regex_match(l, forma)) << l;
    EXPECT_EQ(linhas.size(), size_t(total));
    // The set reveals what the count alone would miss: with one line lost and another written
    // twice, the count is still right but the set is one short.
    EXPECT_EQ(std::set<std::string>(linhas.begin(), linhas.end()).size(), size_t(total));
}

// The console copy: which entries go to standard error, with which priority under the journal, and
// without the internal names; log.txt is written the same either way.
TEST_F(LogFilesTest, ErrorsAndWarningsAreCopiedToStandardError) {
    struct Caso {
        const char* entrada;
        bool datada;
        const char* jornal;  // the stderr line under systemd; nullptr: no line
    };
    // On the console, a function name with its arrow and an error class with its hyphen are
    // dropped, while the ERRO or AVISO label stays. <3> and <4> are the syslog priorities for
    // error and warning, which the journal reads from the start of a line. Ordinary entries give
    // no console line.
    const Caso casos[] = {
        {" ERRO: Erro ao otimizar banco", true, "<3>ERRO: Erro ao otimizar banco\n"},
        {" Erro: Lendo pedidos no site", true, "<3>Erro: Lendo pedidos no site\n"},
        {" Mensagem de erro:disco cheio", true, "<3>Mensagem de erro:disco cheio\n"},
        {" MSG_ERRO: Lost connection", true, "<3>MSG_ERRO: Lost connection\n"},
        {" ERRO_MSG: Lost connection", true, "<3>ERRO_MSG: Lost connection\n"},
        {"ERRO: makeConMysql() -> Access denied", false, "<3>ERRO: Access denied\n"},
        {"ErroArquivo-Não foi possível abrir o arquivo \"x\"", false, "<3>Não foi possível abrir o arquivo \"x\"\n"},
        {" ERRO: ErroConversao-'a' não é um número", true, "<3>ERRO: 'a' não é um número\n"},
        {"AVISO: criarColuna() -> marca ausente", false, "<4>AVISO: marca ausente\n"},
        {" Aviso: listaImg.txt repetido", true, "<4>Aviso: listaImg.txt repetido\n"},
        {" Abertura do sistema.", true, nullptr},
        {" OK: Atualizado produtos SQLite", true, nullptr},
        {" Inicio de atualização de usuario SQLite", true, nullptr},
    };
    definirEcoConsole(true);
    for (const bool jornal : {true, false}) {
        // systemd sets JOURNAL_STREAM for a service whose output goes to the journal; without it,
        // the priority prefix would only be clutter on a terminal.
        if (jornal)
            ::setenv("JOURNAL_STREAM", "8:1", 1);
        else
            ::unsetenv("JOURNAL_STREAM");
        ::unsetenv("INVOCATION_ID");
        for (const Caso& c : casos) {
            SCOPED_TRACE(std::string(c.entrada) + (jornal ? " (journal)" : " (terminal)"));
            std::filesystem::remove(dir / "log.txt");
            ::testing::internal::CaptureStderr();
            c.datada ? gravarLogData(c.entrada) : gravarLog(c.entrada);
            const std::string err = ::testing::internal::GetCapturedStderr();
            std::string esperado = c.jornal ? c.jornal : "";
            // Removes the three characters of the priority, as in "<3>": on a terminal the rest of
            // the line is the same.
            if (!jornal && !esperado.empty()) esperado.erase(0, 3);
            EXPECT_EQ(err, esperado);
            const std::string linha = test::lerArquivo(dir / "log.txt");
            // Compares only the end of the line, the entry plus 2 for its CRLF, which skips the
            // date if there is one. The log keeps the full entry, internal names included.
            EXPECT_EQ(linha.substr(linha.size() - std::string(c.entrada).size() - 2), std::string(c.entrada) + "\r\n");
        }
    }
    ::unsetenv("JOURNAL_STREAM");
    // The switch is global too; turning it off keeps later tests quiet, and the check below shows
    // that errors are then no longer copied.
    definirEcoConsole(false);
    ::testing::internal::CaptureStderr();
    gravarLogData(" ERRO: sem eco");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(LogFilesTest, ConcurrentWritersNeverMixLines) {
    constexpr int kThreads = 8, kLinhas = 400;
    // 3200 lines of at most 120 bytes make under 400 KB, far below the limit of 10 MiB. No
    // rotation may happen, and all the lines must be in log.txt.
    escreverDeVariasThreads(kThreads, kLinhas);
    EXPECT_FALSE(std::filesystem::exists(caminhoLogAntigo(1)));
    conferirLinhasDasThreads(linhasDosLogs(0, 10u * 1024 * 1024), kThreads * kLinhas);
}

TEST_F(LogFilesTest, RotationKeepsTheNewestFilesInOrder) {
    // 48 characters and CRLF make 50 bytes, so exactly 20 lines fill a file: reaching the limit is
    // allowed, exceeding it is not.
    constexpr std::size_t kMax = 1000;
    definirRotacaoLog(kMax, 2);
    for (int i = 0; i < 100; ++i)
        gravarLog("line " + std::to_string(1000 + i) + std::string(39, '.'));  // 50 bytes a line
    EXPECT_TRUE(std::filesystem::exists(caminhoLogAntigo(1)));
    EXPECT_TRUE(std::filesystem::exists(caminhoLogAntigo(2)));
    EXPECT_FALSE(std::filesystem::exists(caminhoLogAntigo(3)));
    // Asks for one copy more than may exist; the missing one is skipped.
    const auto linhas = linhasDosLogs(3, kMax);
    // The three files hold the last 60 lines (20 a file), whole and in order; the older ones are gone.
    ASSERT_EQ(linhas.size(), 60u);
    for (std::size_t i = 0; i < linhas.size(); ++i)
        EXPECT_EQ(linhas[i], "line " + std::to_string(1040 + i) + std::string(39, '.') + "\r");
}

TEST_F(LogFilesTest, RotationUnderConcurrentWritersLosesAndSplitsNoLine) {
    // A line takes 118 to 120 bytes, so 34 fit into 4096. The 2400 lines need 71 files, which is
    // log.txt and 70 copies: enough to pass copy 50, and few enough that none of the 99 is dropped
    // and no line is lost that way.
    constexpr int kThreads = 8, kLinhas = 300, kArquivos = 99;
    constexpr std::size_t kMax = 4096;
    definirRotacaoLog(kMax, kArquivos);
    escreverDeVariasThreads(kThreads, kLinhas);
    EXPECT_TRUE(std::filesystem::exists(caminhoLogAntigo(50)));
    conferirLinhasDasThreads(linhasDosLogs(kArquivos, kMax), kThreads * kLinhas);
}

TEST_F(LogFilesTest, FewerCopiesThanBeforeRemoveTheOlderOnes) {
    for (int k : {1, 2, 3, 4}) test::escreverArquivo(caminhoLogAntigo(k), "old " + std::to_string(k) + "\r\n");
    // 97 bytes with the CRLF: the 6 bytes of "next" and its line end would exceed the limit of
    // 100, so that single write causes a rotation.
    test::escreverArquivo(dir / "log.txt", std::string(95, 'n') + "\r\n");
    definirRotacaoLog(100, 2);
    gravarLog("next");
    EXPECT_EQ(test::lerArquivo(dir / "log.txt"), "next\r\n");
    EXPECT_EQ(test::lerArquivo(caminhoLogAntigo(1)), std::string(95, 'n') + "\r\n");
    // Each file moves up by one number, so the former copy 1 is now copy 2. The former copy 2 and
    // all the copies beyond the new limit are gone.
    EXPECT_EQ(test::lerArquivo(caminhoLogAntigo(2)), "old 1\r\n");
    for (int k : {3, 4}) EXPECT_FALSE(std::filesystem::exists(caminhoLogAntigo(k))) << k;
}

TEST_F(LogFilesTest, WithoutOldCopiesTheLogStartsOver) {
    // With no copies to keep, a full log is discarded. Each line takes 42 bytes, so two fit into
    // 100 and the third starts a new file: a and b, then c and d, then e alone.
    definirRotacaoLog(100, 0);
    for (int i = 0; i < 5; ++i) gravarLog(std::string(40, 'a' + i));
    EXPECT_EQ(test::lerArquivo(dir / "log.txt"), std::string(40, 'e') + "\r\n");
    EXPECT_FALSE(std::filesystem::exists(caminhoLogAntigo(1)));
}

}  // namespace
}  // namespace zarn
