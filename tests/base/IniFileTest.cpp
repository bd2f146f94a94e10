/*
 * Checks IniFile, from text and from disk, against the rules of the Windows profile functions:
 * names match without regard to case, and blanks and one pair of quotes around a value are
 * dropped. Writing edits the text in memory, and save() puts it on disk. What the program did not
 * write, such as comments, other keys and other sections, must survive, although line ends become
 * CRLF. A value that the reading rules would alter has to be written so that it comes back the
 * same.
 */
#include "base/IniFile.h"

#include <gtest/gtest.h>

#include "TempDir.h"

namespace zarn {
namespace {

TEST(IniFile, ReadsLikeTheProfileApi) {
    auto ini = IniFile::fromText(
        "; comment\r\n[Dados]\r\nPath_Import = C:\\imp \r\nquoted=\"a b\"\r\n\r\n[CONFIG]\nflag=1\nother=0\nbad=x\n");
    EXPECT_EQ(ini.readString("DADOS", "path_import"), "C:\\imp");
    EXPECT_EQ(ini.readString("dados", "QUOTED"), "a b");
    EXPECT_EQ(ini.readString("DADOS", "missing", "def"), "def");
    EXPECT_EQ(ini.readString("NOSECTION", "x", "d"), "d");
    EXPECT_TRUE(ini.readBool("config", "FLAG", false));
    EXPECT_FALSE(ini.readBool("CONFIG", "other", true));
    // A value that is not a number gives the default, just as a missing key does.
    EXPECT_TRUE(ini.readBool("CONFIG", "bad", true));
    EXPECT_FALSE(ini.readBool("CONFIG", "absent", false));
}

TEST(IniFile, WritesOnlyItsOwnKeysAndKeepsTheRest) {
    test::TempDir dir;
    test::escreverArquivo(dir / "m.ini", "; keep me\n[DADOS]\nSERVER=db\npath_import=old\n\n[OUTRA]\nx=1\n");
    {
        IniFile ini(dir / "m.ini");
        // The existing line is found despite the different case and replaced where it stands,
        // taking the new spelling of the key.
        ini.writeString("dados", "PATH_IMPORT", "new");
        // A new key goes after the section's last key and before the blank line that separates the
        // sections.
        ini.writeString("DADOS", "cnpj1", "123");
        // A section that does not exist yet is added at the end, after a blank line.
        ini.writeBool("CONFIG", "usaNotaFiscal", true);
        ini.save();
    }
    EXPECT_EQ(test::lerArquivo(dir / "m.ini"),
              "; keep me\r\n[DADOS]\r\nSERVER=db\r\nPATH_IMPORT=new\r\ncnpj1=123\r\n\r\n[OUTRA]\r\nx=1\r\n\r\n"
              "[CONFIG]\r\nusaNotaFiscal=1\r\n");
    IniFile again(dir / "m.ini");
    EXPECT_EQ(again.readString("DADOS", "path_import"), "new");
    EXPECT_EQ(again.readString("DADOS", "server"), "db");
}

// Blanks or quotes around a value would be taken off by the read: such a value is written quoted.
TEST(IniFile, AValueWrittenReadsBackAsItWas) {
    struct Caso {
        const char* valor;
        const char* linha;
    };
    // Reading takes off one outer pair of quotes, so `"x"` is stored as `""x""`. A single quote
    // mark at the start, as in `"x`, forms no pair and needs no quoting.
    for (const Caso c :
         {Caso{"C:\\imp", "k=C:\\imp"}, Caso{"a b", "k=a b"}, Caso{" x ", "k=\" x \""}, Caso{"\"x\"", "k=\"\"x\"\""},
          Caso{"'x'", "k=\"'x'\""}, Caso{"\"x", "k=\"x"}, Caso{"", "k="}}) {
        SCOPED_TRACE(c.valor);
        auto ini = IniFile::fromText("");
        ini.writeString("S", "k", c.valor);
        EXPECT_EQ(ini.text(), std::string("[S]\r\n") + c.linha + "\r\n");
        EXPECT_EQ(IniFile::fromText(ini.text()).readString("S", "k"), c.valor);
    }
}

TEST(IniFile, MissingFileIsEmptyAndSaveCreatesIt) {
    test::TempDir dir;
    // Opening a missing file neither fails nor creates it; only save() does.
    IniFile ini(dir / "novo.ini");
    EXPECT_FALSE(ini.hasSection("DADOS"));
    ini.writeString("DADOS", "a", "1");
    ini.save();
    EXPECT_EQ(test::lerArquivo(dir / "novo.ini"), "[DADOS]\r\na=1\r\n");
}

}  // namespace
}  // namespace zarn
