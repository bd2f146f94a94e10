/*
 * Checks reading and writing in folders where other programs may have put links, pipes or folders
 * under the expected names. On the reading side, abrirRegular reports a refusal with a reason and
 * lerArquivoRegular raises it as ErroArquivo. On the writing side, ArquivoNovo collects the data
 * in a temporary beside the final name; publicar() puts it in place, and destruction without that
 * call discards it. The remaining tests cover copying, whose mode follows the umask, and the
 * removal of temporaries that a killed process left. Several tests keep a second file with known
 * contents to prove that nothing was written through a link.
 */
#include "base/ArquivoSeguro.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TempDir.h"
#include "base/Errors.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

fs::perms modo(const fs::path& f) { return fs::status(f).permissions() & fs::perms::mask; }

size_t entradas(const fs::path& pasta) {
    // Counts every entry, links and temporaries included, so a leftover shows up as a wrong total.
    return static_cast<size_t>(std::distance(fs::directory_iterator(pasta), fs::directory_iterator()));
}

TEST(ArquivoSeguro, OnlyARegularFileReachedWithoutALinkIsRead) {
    test::TempDir dir;
    const fs::path vitima = dir / "monitor.ini";
    test::escreverArquivo(vitima, "SENHA=segredo");
    test::escreverArquivo(dir / "NF1-OK.xml", "<nota/>");
    fs::create_symlink(vitima, dir / "NF2-OK.xml");
    fs::create_directory(dir / "NF3-OK.xml");
    // Opening a pipe for reading normally blocks until a writer appears; a reader that did not
    // guard against this would hang here instead of failing.
    ASSERT_EQ(::mkfifo((dir / "NF4-OK.xml").c_str(), 0600), 0);

    struct Caso {
        const char* nome;
        const char* motivo;  // empty: read
    } casos[] = {{"NF1-OK.xml", ""},
                 {"NF2-OK.xml", "link simbólico"},
                 {"NF3-OK.xml", "não é um arquivo comum"},
                 {"NF4-OK.xml", "não é um arquivo comum"},
                 {"NF5-OK.xml", std::strerror(ENOENT)}};  // the system's text, in the process's locale
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        ArquivoAberto aberto;
        std::string motivo;
        const bool ok = abrirRegular(dir / c.nome, aberto, motivo);
        // An empty expected reason stands for success, so the one table column gives both the
        // result and the text to look for.
        EXPECT_EQ(ok, *c.motivo == 0) << motivo;
        if (*c.motivo) {
            // Only a part of the message is compared, which leaves room for other details in it.
            EXPECT_NE(motivo.find(c.motivo), std::string::npos) << motivo;
            EXPECT_THROW(lerArquivoRegular(dir / c.nome), ErroArquivo);
        } else {
            EXPECT_EQ(lerArquivoRegular(dir / c.nome), "<nota/>");
        }
    }
    // The link counts as not regular although its target is a regular file: the name itself is
    // judged.
    EXPECT_TRUE(naoRegular(dir / "NF2-OK.xml"));
    EXPECT_FALSE(naoRegular(dir / "NF1-OK.xml"));
    // The second argument limits the size: the file's 7 bytes exceed 3, and the read fails instead
    // of returning a cut text.
    EXPECT_THROW(lerArquivoRegular(dir / "NF1-OK.xml", 3), ErroArquivo);
}

TEST(ArquivoSeguro, ALinkAtTheFinalNameIsReplacedAndItsTargetUntouched) {
    test::TempDir dir;
    const fs::path vitima = dir / "vitima.txt";
    test::escreverArquivo(vitima, "intacto");
    const fs::path final = dir / "sai.txt";
    fs::create_symlink(vitima, final);

    ArquivoNovo novo(final);
    novo.escrever("ok\r\n");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(final)));  // untouched until published
    novo.publicar();

    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(final)));
    EXPECT_EQ(test::lerArquivo(final), "ok\r\n");
    EXPECT_EQ(test::lerArquivo(vitima), "intacto");
    // The two entries are vitima.txt and sai.txt; the temporary has become the final file.
    EXPECT_EQ(entradas(dir.path()), 2u);
}

TEST(ArquivoSeguro, ATemporaryIsNeverAPlantedName) {
    // Links planted at every name a writer used to take (name.tmp) do not reach the victim, and two
    // writers of one final name never share a temporary.
    test::TempDir dir;
    const fs::path vitima = dir / "vitima.txt";
    test::escreverArquivo(vitima, "intacto");
    const fs::path final = dir / "retaguarda.db";
    fs::create_symlink(vitima, dir / "retaguarda.db.tmp");
    ArquivoNovo a(final);
    ArquivoNovo b(final);
    EXPECT_NE(a.caminho(), b.caminho());
    // The temporary must be in the final file's folder, because a rename works only within one
    // file system.
    EXPECT_EQ(a.caminho().parent_path(), dir.path());
    a.escrever("a");
    b.escrever("b");
    // Only b is published. The final name must then hold "b", whatever the still open writer a has
    // in its own temporary.
    b.publicar();
    EXPECT_EQ(test::lerArquivo(vitima), "intacto");
    EXPECT_EQ(test::lerArquivo(final), "b");
}

TEST(ArquivoSeguro, AnUnpublishedFileLeavesNothingAndTheFinalNameAsItWas) {
    test::TempDir dir;
    const fs::path final = dir / "listaImg.txt";
    test::escreverArquivo(final, "antigo");
    {
        // The block ends without publicar(), so the destructor has to remove the half-written
        // temporary.
        ArquivoNovo novo(final);
        novo.escrever("metade");
    }
    EXPECT_EQ(test::lerArquivo(final), "antigo");
    EXPECT_EQ(entradas(dir.path()), 1u);
}

TEST(ArquivoSeguro, ModesComeFromTheUmaskNeverFromTheSource) {
    test::TempDir dir;
    const fs::path modelo = dir / "modelo.dbf";
    test::escreverArquivo(modelo, "modelo");
    // The source is 0444. If its mode were carried over, the copy would match neither of the
    // expected modes below.
    fs::permissions(modelo, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // umask can only be read by setting it. The old value is kept because the mask belongs to the
    // whole process and is put back after the loop.
    const mode_t antes = ::umask(0);
    struct Caso {
        mode_t umask;
        fs::perms esperado;
    } casos[] = {
        {0007, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write},
        {0022, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read},
    };
    // The expected modes are 0666 less the mask: 0007 gives 0660 and 0022 gives 0644.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.umask);
        ::umask(c.umask);
        // The number is printed in decimal, so mask 0022 gives copia18.dbf. Each case gets a name
        // of its own and thus a newly created file.
        const fs::path copia = dir / ("copia" + std::to_string(c.umask) + ".dbf");
        copiarArquivoSeguro(modelo, copia);
        EXPECT_EQ(test::lerArquivo(copia), "modelo");
        EXPECT_EQ(modo(copia), c.esperado);
    }
    ::umask(antes);
    // A link as the source is refused even though it leads to a readable file, and no destination
    // may be left behind.
    fs::create_symlink(modelo, dir / "link.dbf");
    EXPECT_THROW(copiarArquivoSeguro(dir / "link.dbf", dir / "outra.dbf"), ErroArquivo);
    EXPECT_FALSE(fs::exists(dir / "outra.dbf"));
}

TEST(ArquivoSeguro, TemporariesLeftByAKillAreRemovedAndNothingElse) {
    test::TempDir dir;
    const fs::path final = dir / "sai.txt";
    test::escreverArquivo(final, "ok");
    test::escreverArquivo(dir / "sai.txt.0123456789ab.tmp", "cortado");
    test::escreverArquivo(dir / "sai.txt.notours.tmp", "alheio");
    const fs::path vitima = dir / "vitima";
    test::escreverArquivo(vitima, "intacto");
    fs::create_symlink(vitima, dir / "sai.txt.ba9876543210.tmp");
    // The two are the cut file and the link with a temporary's name. The link itself is removed
    // and its target keeps its contents; "notours" does not have the form of a generated name, so
    // that file stays.
    EXPECT_EQ(removerTemporariosDeixados(final), 2);
    EXPECT_TRUE(fs::exists(dir / "sai.txt.notours.tmp"));
    EXPECT_EQ(test::lerArquivo(vitima), "intacto");
    EXPECT_EQ(test::lerArquivo(final), "ok");
}

}  // namespace
}  // namespace zarn
