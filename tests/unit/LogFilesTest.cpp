// ZARN_TEST_THREADS: many threads write log.txt at once.
#include "LogFiles.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "MonitorConfig.h"
#include "TempDir.h"

namespace zarn {
namespace {

// SetUp points process-wide state, the log folder and gConfig, at this test's own temporary
// folder, so nothing written by an earlier test is seen. Company 1 exports to e1 and company 2 to
// e2.
class LogFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        definirPastaLog(dir.path());
        std::filesystem::create_directories(dir / "e1");
        std::filesystem::create_directories(dir / "e2");
        gConfig = {};
        gConfig.emp1.path_export = (dir / "e1").string();
        gConfig.emp2.path_export = (dir / "e2").string();
    }
    test::TempDir dir;
};

TEST_F(LogFilesTest, SaiTable) {
    struct Caso { const char* tipo; const char* msg; const char* emp; const char* arquivo; const char* esperado; };
    // An error row writes "erro" and then the message if it isn't blank: " erro " with a text
    // gives two lines, "ERRO" with three blanks gives one. The ok row drops its message, while the
    // info rows write the message alone, even when empty.
    const Caso casos[] = {
        {"ERRO", "", "1", "e1", "erro\r\n"},
        {"Erro", "", "2", "e2", "erro\r\n"},
        {" erro ", "Erro ao executar importação", "1", "e1", "erro\r\nErro ao executar importação\r\n"},
        {"ERRO", "   ", "1", "e1", "erro\r\n"},
        {"ok", "IMAGENS ATUALIZADAS", "2", "e2", "ok\r\n"},
        {"INFO", "AGUARDE", "1", "e1", "AGUARDE\r\n"},
        {"info", "", "2", "e2", "\r\n"},
    };
    for (const Caso& c : casos) {
        // The older text is longer than some results, so a write that failed to truncate would
        // leave its tail behind.
        test::escreverArquivo(dir / c.arquivo / "sai.txt", "old contents that are longer\r\n");
        gravarSai(c.tipo, c.msg, c.emp);
        EXPECT_EQ(test::lerArquivo(dir / c.arquivo / "sai.txt"), c.esperado) << c.tipo << "/" << c.msg;
    }
}

TEST_F(LogFilesTest, SaiIgnoresUnknownCompanyAndKind) {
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
    gravarLogData(" Abertura do sistema.");
    std::string log = test::lerArquivo(dir / "log.txt");
    // regex_match must cover the whole file, so a line left by the switched-off call would fail
    // too. The blank after the time comes from the message itself.
    EXPECT_TRUE(std::regex_match(log, std::regex("undated\r\n\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d Abertura do sistema\\.\r\n")))
        << log;
}

TEST_F(LogFilesTest, ConcurrentWritersNeverMixLines) {
    constexpr int kThreads = 8, kLinhas = 400;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t] {
            for (int i = 0; i < kLinhas; ++i)
                gravarLog(" thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(100, 'x'));
        });
    for (auto& t : ts) t.join();
    std::istringstream in(test::lerArquivo(dir / "log.txt"));
    std::set<std::string> linhas;
    std::string l;
    int n = 0;
    // getline removes only the LF, so the CR stays in the pattern. One \d suffices for thread
    // numbers 0 to 7.
    const std::regex forma(" thread \\d line \\d+x{100}\r");
    while (std::getline(in, l)) {
        ++n;
        ASSERT_TRUE(std::regex_match(l, forma)) << l;
        linhas.insert(l);
    }
    EXPECT_EQ(n, kThreads * kLinhas);
    // The count alone would miss one line lost and another doubled; 3200 distinct lines rule that
    // out.
    EXPECT_EQ(linhas.size(), size_t(kThreads * kLinhas));
}

}  // namespace
}  // namespace zarn
