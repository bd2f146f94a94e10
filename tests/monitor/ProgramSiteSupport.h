// What the tests of the sartel program against the shared private MariaDB server share: the monitor's
// home and company 1's folders, monitor.ini pointing at the server, a company prefix of the test's own,
// and reads of the site.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

#include "MariaDbServer.h"
#include "TempDir.h"

namespace zarn::test {

inline const std::string kSartel = std::string(ZARN_BIN_DIR) + "/sartel";

class ProgramaComSite : public ::testing::Test {
protected:
    static MariaDbServer& db() {
        auto& s = MariaDbServer::compartilhado();
        s.start();
        return s;
    }
    // `marca` keeps the prefixes of two test files apart.
    explicit ProgramaComSite(const std::string& marca) : marca_(marca) {}
    void SetUp() override {
        for (const char* d : {"home", "e1", "i1", "lock"}) std::filesystem::create_directories(dir / d);
        static int n = 0;
        p = marca_ + std::to_string(::getpid() % 100000) + "p" + std::to_string(++n);
    }
    void ini(const std::string& config) {
        escreverArquivo(dir / "home" / "monitor.ini", "[DADOS]\r\npath_import=" + (dir / "i1").string() +
                                                          "\r\npath_export=" + (dir / "e1").string() +
                                                          "\r\ncnpj1=" + p + "\r\n[CONFIG]\r\n" + config);
        db().escreverIni(dir / "home" / "monitor.ini");
    }
    std::string t(const std::string& s) const { return "zarn.`" + p + s + "`"; }
    std::string valor(const std::string& sql) const {
        auto r = db().consultar(sql);
        return r.empty() || !r[0][0] ? "NULL" : *r[0][0];
    }
    std::string log() const { return lerArquivo(dir / "home" / "log.txt"); }
    std::string sai() const { return lerArquivo(dir / "e1" / "sai.txt"); }
    std::filesystem::path i1(const char* f) const { return dir / "i1" / f; }

    TempDir dir;
    std::string p;

private:
    std::string marca_;
};

}  // namespace zarn::test
