#include "base/Platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

// Templates beside the program (the build tree) win; an installed layout has them in ../share/zarn.
TEST(Platform, TemplatesAreFoundBesideTheProgramThenInShareZarn) {
    test::TempDir d;
    const fs::path bin = d / "usr" / "bin", share = d / "usr" / "share" / "zarn";
    fs::create_directories(bin);
    fs::create_directories(share / "data");
    test::escreverArquivo(share / "tmp_retaguarda.db", "x");
    EXPECT_EQ(localizarModelo(bin, "tmp_retaguarda.db"), share / "tmp_retaguarda.db");
    EXPECT_EQ(localizarModelo(bin, "data"), share / "data");
    test::escreverArquivo(bin / "tmp_retaguarda.db", "x");
    EXPECT_EQ(localizarModelo(bin, "tmp_retaguarda.db"), bin / "tmp_retaguarda.db");
    // Neither has it: the place beside the program, which the error then names.
    EXPECT_EQ(localizarModelo(bin, "outro.dbf"), bin / "outro.dbf");
}

// The home of a program started without --home: the service's state folder, else the user's data folder;
// never the program's folder, and nothing when no absolute folder can be named.
TEST(Platform, TheDefaultHomeIsTheStateFolderOrTheUsersDataFolder) {
    struct Caso {
        const char *state, *xdg, *home, *esperado;
    } casos[] = {
        {"/var/lib/sartel/loja", "/x/dados", "/home/ana", "/var/lib/sartel/loja"},
        {"/var/lib/sartel/loja:/var/lib/outro", nullptr, "/home/ana", "/var/lib/sartel/loja"},  // the first of several
        {"", "/x/dados", "/home/ana", "/x/dados/zarn"},
        {nullptr, "/x/dados", "/home/ana", "/x/dados/zarn"},
        {nullptr, nullptr, "/home/ana", "/home/ana/.local/share/zarn"},
        {nullptr, "relativo", "/home/ana", "/home/ana/.local/share/zarn"},  // XDG: a relative path is ignored
        {"relativo", nullptr, "/home/ana", "/home/ana/.local/share/zarn"},
        {nullptr, nullptr, nullptr, ""},
        {nullptr, nullptr, "", ""},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(pastaCasaPadrao(AmbienteCasa{c.state, c.xdg, c.home}), fs::path(c.esperado))
            << (c.state ? c.state : "-") << " " << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
}

// The folders it adds are the user's only (0700); an existing folder is taken as it is; a file is refused.
TEST(Platform, TheDefaultHomeIsMadePrivateWhenMissing) {
    test::TempDir d;
    const fs::path casa = d / "dados" / "zarn";
    std::string erro;
    ASSERT_TRUE(criarPastaCasa(casa, erro)) << erro;
    for (const fs::path& p : {d / "dados", casa}) {
        struct stat st {};
        ASSERT_EQ(::stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u) << p;
    }
    fs::permissions(casa, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_TRUE(criarPastaCasa(casa, erro)) << erro;
    EXPECT_EQ(fs::status(casa).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    test::escreverArquivo(d / "arquivo", "x");
    EXPECT_FALSE(criarPastaCasa(d / "arquivo", erro));
    EXPECT_NE(erro.find("arquivo"), std::string::npos) << erro;
}

}  // namespace
}  // namespace zarn
