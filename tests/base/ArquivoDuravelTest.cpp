/*
 * Checks escreverArquivoDuravel by its traces on disk: the contents, the names left in the folder,
 * the permission bits and the owner. Each test works in its own temporary folder, writes one or
 * more times and then inspects what is there. Failure is provoked with targets that cannot be
 * replaced, a folder that is not empty and a link to itself, and must surface as ErroArquivo.
 * IniFile::save is tested through a link as well, since it must leave the link in place and change
 * the file behind it.
 */
#include "base/ArquivoDuravel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/IniFile.h"

#include "TempDir.h"
#include "base/Errors.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

// The names in a folder: a write leaves no temporary beside its file.
std::vector<std::string> nomes(const fs::path& pasta) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(pasta)) r.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets the tests compare with a fixed list.
    std::sort(r.begin(), r.end());
    return r;
}

TEST(ArquivoDuravel, ReplacesTheFileWholeAndLeavesNoTemporary) {
    test::TempDir dir;
    fs::path f = dir.path() / "sai.txt";
    escreverArquivoDuravel(f, "AGUARDE\r\n");
    escreverArquivoDuravel(f, "ok\r\n");
    EXPECT_EQ(test::lerArquivo(f), "ok\r\n");
    EXPECT_EQ(nomes(dir.path()), std::vector<std::string>{"sai.txt"});
}

TEST(ArquivoDuravel, AFailedWriteKeepsTheOldFileAndNamesIt) {
    test::TempDir dir;
    fs::path f = dir.path() / "monitor.ini";
    fs::create_directories(f / "dentro");  // a folder with something in it cannot be renamed over
    try {
        escreverArquivoDuravel(f, "novo");
        FAIL() << "no error";
    } catch (const ErroArquivo& e) {
        EXPECT_NE(std::string(e.what()).find("monitor.ini"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_directory(f / "dentro"));
    // One entry means that only monitor.ini is there: the failed write has removed its temporary
    // too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

fs::perms modo(const fs::path& f) { return fs::status(f).permissions() & fs::perms::mask; }

TEST(ArquivoDuravel, AProtectedSaveKeepsModeAndOwnerAndMakesNewFilesPrivate) {
    test::TempDir dir;
    fs::path f = dir.path() / "monitor.ini";
    escreverArquivoDuravel(f, "[DADOS]\r\n", kArquivoComSegredo);
    EXPECT_EQ(modo(f), fs::perms::owner_read | fs::perms::owner_write);

    // 0640 differs from the 0600 that a new protected file gets, so the check after the second
    // save can tell a kept mode from a fresh one.
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat antes {};
    ASSERT_EQ(::stat(f.c_str(), &antes), 0);
    uid_t dono = antes.st_uid;
    gid_t grupo = antes.st_gid;
    if (::geteuid() == 0) {  // only root can hand a file to another owner
        // Ids other than the test process's own: a replacement file left with its creator's ids
        // would fail the comparison below.
        ASSERT_EQ(::chown(f.c_str(), 4321, 4322), 0);
        dono = 4321;
        grupo = 4322;
    }
    escreverArquivoDuravel(f, "[DADOS]\r\nx=1\r\n", kArquivoComSegredo);
    EXPECT_EQ(modo(f), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat depois {};
    ASSERT_EQ(::stat(f.c_str(), &depois), 0);
    EXPECT_EQ(depois.st_uid, dono);
    EXPECT_EQ(depois.st_gid, grupo);
    EXPECT_EQ(test::lerArquivo(f), "[DADOS]\r\nx=1\r\n");

    // A plain replacement is unchanged: a fresh file of the usual mode.
    fs::path g = dir.path() / "sai.txt";
    ::umask(022);
    escreverArquivoDuravel(g, "ok");
    EXPECT_EQ(modo(g), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(ArquivoDuravel, ASaveThroughALinkWritesItsTarget) {
    test::TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::path alvo = dir.path() / "real" / "monitor.ini";
    escreverArquivoDuravel(alvo, "[DADOS]\r\n", kArquivoComSegredo);
    fs::path link = dir.path() / "monitor.ini";
    // The system resolves a relative target from the link's folder, not from the working
    // directory, and the save has to do the same.
    fs::create_symlink("real/monitor.ini", link);  // relative, as an installer would make it

    IniFile ini(link);
    ini.writeString("DADOS", "cnpj1", "123");
    ini.save();
    // symlink_status looks at the link itself; status would follow it and hide a link that had
    // been replaced by a file.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(test::lerArquivo(alvo), "[DADOS]\r\ncnpj1=123\r\n");
    // Both folders are listed, because a forgotten temporary could lie beside the link or beside
    // its target.
    EXPECT_EQ(nomes(dir.path()), (std::vector<std::string>{"monitor.ini", "real"}));
    EXPECT_EQ(nomes(dir.path() / "real"), std::vector<std::string>{"monitor.ini"});

    fs::path laco = dir.path() / "laco.ini";
    // A link to itself has no final target: following it must end in an error, not go round
    // forever.
    fs::create_symlink("laco.ini", laco);
    EXPECT_THROW(escreverArquivoDuravel(laco, "x", kArquivoComSegredo), ErroArquivo);
}

}  // namespace
}  // namespace zarn
