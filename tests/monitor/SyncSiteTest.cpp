// ZARN_TEST_THREADS: the sync worker runs on a thread of its own beside the export run.
// ZARN_TEST_LOCALE: the site's numbers go out bound and come back as text, under any locale.
#include <QCoreApplication>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "base/Crypt.h"
#include "base/IniFile.h"
#include "orders/SiteCatalogo.h"
#include "sync/ConexaoSync.h"

#include "SyncTestSupport.h"
#include "base/TextUtil.h"
#include "publish/Md5.h"
#include "sync/SistemaSiteClientes.h"
#include "sync/SistemaSiteProdutos.h"
#include "sync/SistemaSiteUsuarios.h"

namespace zarn {
namespace {

namespace fs = std::filesystem;

enum class Forma { Carga, Incremental };

struct TabelaConferida {
    const char* sufixo;
    std::vector<const ColunaCatalogo*> colunas;  // those the write sends
    double tolerancia;                           // relative, for the site's number columns
};

class SincronizacaoTest : public test::SincronizacaoSiteTest {
protected:
    // Every local row of the table is on the site once, each written column as the write sends it.
    void conferir(const TabelaConferida& t, Forma forma, const std::vector<std::string>& excecoes = {}) {
        std::string cols;
        for (const ColunaCatalogo* c : t.colunas) cols += (cols.empty() ? "" : ", ") + std::string(c->nome);
        SqliteDb banco(exp() / "retaguarda.db", SqliteDb::Modo::Leitura);
        SqliteStmt q = banco.preparar("select " + cols + " from " + t.sufixo + " order by cast(codigo as int)");
        size_t linhas = 0;
        while (q.passo()) {
            ++linhas;
            const std::string codigo = q.texto(0);
            if (std::find(excecoes.begin(), excecoes.end(), codigo) != excecoes.end()) continue;
            auto r = site("select " + cols + " from " + tabela(t.sufixo) + " where codigo = '" + codigo + "'");
            ASSERT_EQ(r.size(), 1u) << t.sufixo << " " << codigo;
            for (size_t c = 0; c < t.colunas.size(); ++c) {
                const ColunaCatalogo& def = *t.colunas[c];
                const std::string no = std::string(t.sufixo) + " " + codigo + " " + std::string(def.nome);
                ASSERT_TRUE(r[0][c].has_value()) << no;
                const std::string& s = *r[0][c];
                if (def.tipo == TipoParametro::Texto) {
                    std::string esperado = q.nulo(static_cast<int>(c))
                                               ? ""
                                               : aplicarTratamento(q.texto(static_cast<int>(c)),
                                                                   forma == Forma::Carga ? def.carga : def.incremental);
                    if (def.nome == "senha") esperado = lower(md5Texto(esperado));
                    EXPECT_EQ(s, esperado) << no;
                } else {
                    const double l = q.nulo(static_cast<int>(c)) ? 0 : q.real(static_cast<int>(c));
                    const std::optional<double> v = lerReal(s);
                    ASSERT_TRUE(v.has_value()) << no << " " << s;
                    EXPECT_LE(std::fabs(l - *v), t.tolerancia * std::max(1.0, std::fabs(l))) << no << " " << s;
                }
            }
        }
        EXPECT_GT(linhas, 0u);
    }
    static TabelaConferida tabelaConferida(const char* sufixo, Forma forma, double tolerancia) {
        return {sufixo, colunasDoComando(sufixo, forma == Forma::Carga ? ComandoSync::Carga : ComandoSync::Incremental),
                tolerancia};
    }
    TabelaConferida produtos(Forma forma = Forma::Carga) { return tabelaConferida("produtos", forma, 1e-9); }
    TabelaConferida clientes() { return tabelaConferida("clientes", Forma::Carga, 1e-9); }
    TabelaConferida usuarios() { return tabelaConferida("usuarios", Forma::Carga, 1e-6); }

    void conferirTudo(Forma produtosForma) {
        conferir(produtos(produtosForma), produtosForma);
        conferir(clientes(), Forma::Carga);
        conferir(usuarios(), Forma::Carga);
    }
    bool oldIgualAoBanco() {
        return test::lerArquivo(exp() / "retaguarda.db.old") == test::lerArquivo(exp() / "retaguarda.db");
    }
    // A site row marked, to see whether a later run writes it again.
    void marcar(const char* sufixo, const char* coluna, const std::string& codigo) {
        db().executar("update " + tabela(sufixo) + " set " + coluna + " = 'marca' where codigo = '" + codigo + "'");
    }
    std::vector<std::string> idsPorCodigo() {
        std::vector<std::string> r;
        for (auto& l : site("select codigo from " + tabela("produtos") + " order by id")) r.push_back(*l[0]);
        return r;
    }
};

std::string juntar(const std::vector<std::string>& v) {
    std::string r;
    for (const auto& s : v) r += s + "|";
    return r;
}

void emOrdem(const std::string& texto, const std::vector<std::string>& partes) {
    size_t pos = 0;
    for (const auto& t : partes) {
        const size_t p = texto.find(t, pos);
        ASSERT_NE(p, std::string::npos) << "missing or out of order: " << t << "\n" << texto;
        pos = p + t.size();
    }
}

struct VisaoDaThread : MonitorView {
    std::vector<std::string> mensagens;
    int marquees = 0;
    bool foraDaJanela = false;
    void mensagem(const std::string& t) override {
        foraDaJanela = foraDaJanela || !QCoreApplication::instance() ||
                       QThread::currentThread() != QCoreApplication::instance()->thread();
        mensagens.push_back(t);
    }
    void progresso(bool v, int, int max) override { marquees += v && max == 0; }
};

TEST_F(SincronizacaoTest, ExportRunWithTheSiteSystemSyncsTheThreeTablesAndKeepsTheOldCopy) {
    VisaoDaThread visao;
    definirVisao(&visao);
    fs::remove(exp() / "retaguarda.db");
    // Stale rows on the site: the first product sync empties the table anyway.
    db().executar("insert into " + tabela("produtos") + " (codigo, descricao) values ('3', 'velho'), ('77', 'velho')");
    exportar(exp(), "--usuarios 6 --produtos 30 --clientes 12 --empresas 1 --parametros 1", true);

    EXPECT_TRUE(startsWith(test::lerArquivo(exp() / "sai.txt"), "ok")) << test::lerArquivo(exp() / "sai.txt");
    EXPECT_EQ(contar("produtos"), 30);
    EXPECT_EQ(contar("clientes"), 12);
    EXPECT_EQ(contar("usuarios"), 6);
    conferirTudo(Forma::Carga);
    std::vector<std::string> crescente;
    for (int i = 1; i <= 30; ++i) crescente.push_back(std::to_string(i));
    EXPECT_EQ(idsPorCodigo(), crescente);  // loaded in ascending numeric code order
    EXPECT_TRUE(oldIgualAoBanco());
    EXPECT_FALSE(fs::exists(exp() / "retaguarda.db.old1"));
    emOrdem(log(), {" Sincronizando tabela de produtos Empresa 1", " OK: Sincronizando tabela de produtos Empresa 1",
                    " Sincronizando tabela de clientes Empresa 1", " OK: Sincronizando tabela de clientes Empresa 1",
                    " Sincronizando tabela de Usuarios Empresa 1", " OK: Sincronizando tabela de Usuarios Empresa 1",
                    " *** Fim de atualização Empresa 1 ***"});
    EXPECT_FALSE(contains(log(), "ERRO")) << log();
    // The worker's window updates ran on the window's thread.
    emOrdem(juntar(visao.mensagens), {"Sincronizando tabela de produtos.", "Sincronizando tabela de clientes.",
                                      "Sincronizando tabela de Usuarios."});
    EXPECT_FALSE(visao.foraDaJanela);
    EXPECT_GE(visao.marquees, 3);
    // The nine product columns the table creation does not make exist now, with the mobile database's types.
    auto tipos = site(
        "select column_name, column_type from information_schema.columns where table_schema = 'zarn'"
        " and table_name = '" +
        nomeCatalogo(p, "produtos") + "' and ordinal_position > 48 order by ordinal_position");
    ASSERT_EQ(tipos.size(), 9u);
    EXPECT_EQ(*tipos[0][0], "promo");
    EXPECT_EQ(*tipos[0][1], "char(1)");
    EXPECT_EQ(*tipos[8][0], "marca");
    EXPECT_EQ(*tipos[8][1], "varchar(50)");
    // Each table has an index on codigo, which the updates look rows up by.
    for (const char* t : {"produtos", "clientes", "usuarios"})
        EXPECT_EQ(
            *site("select count(*) from information_schema.statistics where table_schema = 'zarn' and table_name = '" +
                  nomeCatalogo(p, t) + "' and column_name = 'codigo'")[0][0],
            "1")
            << t;
}

TEST_F(SincronizacaoTest, FirstSyncUpdatesClientsAndUsersUpToTheSiteGreatestCodeAndInsertsAbove) {
    db().executar("insert into " + tabela("clientes") + " (codigo, nome) values (3, 'velho'), (6, 'velho')");
    db().executar("insert into " + tabela("usuarios") + " (codigo, login, senha, rota) values (2, 'velho', 'x', '1')");
    const Resultado run = sincronizar();
    EXPECT_TRUE(run.vpStop);
    EXPECT_FALSE(run.vpErro);
    EXPECT_TRUE(run.vpCriarOld);
    // Codes 1, 2, 4 and 5 are at most the site's greatest code (6) and missing there: neither inserted nor updated.
    EXPECT_EQ(contar("clientes"), 2 + 6);
    conferir(clientes(), Forma::Carga, {"1", "2", "4", "5"});
    EXPECT_EQ(valorSite("clientes", "nome", "4"), "<sem linha>");
    EXPECT_EQ(contar("usuarios"), 1 + 4);
    conferir(usuarios(), Forma::Carga, {"1"});
    EXPECT_TRUE(oldIgualAoBanco());
}

TEST_F(SincronizacaoTest, NothingChangedSendsNothingAndStillReplacesTheOldCopy) {
    sincronizar();
    marcar("produtos", "descricao", "4");
    marcar("clientes", "nome", "4");
    marcar("usuarios", "login", "4");
    local("PRAGMA user_version = 7");  // other bytes, same rows
    ASSERT_FALSE(oldIgualAoBanco());
    const Resultado run = sincronizar();
    EXPECT_FALSE(run.vpCriarOld);
    EXPECT_EQ(valorSite("produtos", "descricao", "4"), "marca");
    EXPECT_EQ(valorSite("clientes", "nome", "4"), "marca");
    EXPECT_EQ(valorSite("usuarios", "login", "4"), "marca");
    EXPECT_EQ(contar("produtos"), 30);
    EXPECT_TRUE(oldIgualAoBanco());
    EXPECT_FALSE(fs::exists(exp() / "retaguarda.db.old1"));
}

// The rotation makes the old copy a second name of retaguarda.db, and the next run, after the export's
// publication, reads neither file whole to check it: both are the program's own, unchanged. A
// retaguarda.db written in place while it is one file with the old copy leaves nothing to compare with:
// the old copy is dropped and the site reloaded in full.
TEST_F(SincronizacaoTest, TheRotationLinksTheOldCopyAndTheProgramsOwnFilesAreNotCheckedAgain) {
    const fs::path banco = exp() / "retaguarda.db", old = exp() / "retaguarda.db.old";
    ASSERT_FALSE(sincronizar().vpErro) << log();
    EXPECT_TRUE(fs::equivalent(banco, old));
    EXPECT_TRUE(bancoProprio(banco));
    EXPECT_TRUE(bancoProprio(old));

    local("update produtos set descricao = 'Nova' where codigo = 4");
    EXPECT_FALSE(fs::equivalent(banco, old));
    EXPECT_TRUE(bancoProprio(old));  // its name taken from the file by the publication, its bytes untouched
    const int antes = conferenciasCompletas();
    const Resultado run = sincronizar();
    EXPECT_FALSE(run.vpErro) << log();
    EXPECT_FALSE(run.vpCriarOld);
    EXPECT_EQ(conferenciasCompletas(), antes);
    EXPECT_EQ(valorSite("produtos", "descricao", "4"), "Nova");
    EXPECT_TRUE(fs::equivalent(banco, old));
    EXPECT_TRUE(oldIgualAoBanco());

    gravarNoLugar("update produtos set descricao = 'No lugar' where codigo = 5");
    fs::remove(home() / "log.txt");
    const Resultado noLugar = sincronizar();
    EXPECT_FALSE(noLugar.vpErro) << log();
    EXPECT_TRUE(noLugar.vpCriarOld);
    EXPECT_EQ(conferenciasCompletas(), antes + 1);  // retaguarda.db, written in place, checked in full
    EXPECT_EQ(valorSite("produtos", "descricao", "5"), "No lugar");
    EXPECT_TRUE(contains(log(),
                         " ERRO: retaguarda.db.old da empresa 1 danificado (gravado no lugar junto com "
                         "retaguarda.db); recarga completa"))
        << log();
}

// The open descriptors of this process on the file `arquivo` once had, now without any name.
int abertosSemNome(const struct stat& arquivo) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (::fstat(std::atoi(e.path().filename().c_str()), &st) == 0 && st.st_dev == arquivo.st_dev &&
            st.st_ino == arquivo.st_ino && st.st_nlink == 0)
            ++n;
    }
    return n;
}

// The rotation takes the last name of the previous old copy, but its blocks are freed only after the run
// has been told the worker ended: then the new old copy already is the second name of retaguarda.db and
// the previous one is still held open, without a name, by the worker; when the worker returns it is gone.
TEST_F(SincronizacaoTest, ThePreviousOldCopyIsReleasedAfterTheRunIsTold) {
    const fs::path banco = exp() / "retaguarda.db", old = exp() / "retaguarda.db.old";
    ASSERT_FALSE(sincronizar().vpErro) << log();
    publicar();  // retaguarda.db a file of its own again; the old copy the only name of the previous one
    ASSERT_FALSE(fs::equivalent(banco, old));
    struct stat anterior {};
    ASSERT_EQ(::stat(old.c_str(), &anterior), 0);
    ASSERT_EQ(anterior.st_nlink, 1u);

    TRecExportacao run;
    bool fim = false, avisado = false, ligado = false;
    int aberto = -1;
    definirObservadorEtapas([&](const char* etapa) {
        if (std::string_view(etapa) != "fim") return;
        fim = true;
        avisado = run.vpStop;
        ligado = fs::equivalent(banco, old);
        aberto = abertosSemNome(anterior);
    });
    executarSincronizacaoSite(run);
    definirObservadorEtapas({});
    EXPECT_FALSE(run.vpErro) << log();
    ASSERT_TRUE(fim);
    EXPECT_TRUE(avisado);
    EXPECT_TRUE(ligado);
    EXPECT_EQ(aberto, 1);
    EXPECT_EQ(abertosSemNome(anterior), 0);
    EXPECT_TRUE(fs::equivalent(banco, old));
    EXPECT_TRUE(oldIgualAoBanco());
}

// With the old copy, the site's count and greatest code are looked up by the mobile database's last code
// when the site holds it. The rows written are those the greatest code decides: a code above that last
// one, at or below the site's greatest, is neither inserted nor updated; a last code the site lacks is
// inserted.
TEST_F(SincronizacaoTest, TheSiteStateLookedUpByTheLastLocalCodeWritesWhatTheGreatestCodeDecides) {
    struct Caso {
        const char* nome;
        const char* site;     // clients added on the site after the first sync, "(codigo, nome)", or none
        const char* mudanca;  // the export's next publication
        const char* codigo;   // a client code, and its name on the site after the run
        const char* esperado;
    } casos[] = {
        {"the last code on the site", "", "update clientes set nome = 'Novo' where codigo = 4", "4", "Novo"},
        {"a code above the last one, below the site's greatest", "('50', 'site')",
         "update clientes set codigo = 40 where codigo = 5", "40", "<sem linha>"},
        {"the last code not on the site", "", "insert into clientes (codigo, nome) values (99, 'Novo')", "99", "Novo"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        recomecar("clientes");
        ASSERT_FALSE(sincronizar().vpErro) << log();
        if (*c.site) db().executar("insert into " + tabela("clientes") + " (codigo, nome) values " + c.site);
        local(c.mudanca);
        fs::remove(home() / "log.txt");
        const Resultado run = sincronizar();
        EXPECT_FALSE(run.vpErro) << log();
        EXPECT_FALSE(run.vpCriarOld);
        EXPECT_EQ(valorSite("clientes", "nome", c.codigo), c.esperado);
        EXPECT_FALSE(contains(log(), "ERRO")) << log();
    }
}

TEST_F(SincronizacaoTest, RemovedProductOrOneAddedAtOrBelowTheOldGreatestCodeReloadsInFull) {
    struct Caso {
        const char* nome;
        const char* antes;
        const char* mudanca;
        long long linhas;
    } casos[] = {
        {"removed", "select 1", "delete from produtos where codigo = 5", 29},
        {"added below",
         "create table guarda as select * from produtos where codigo = 7; delete from produtos where codigo = 7",
         "insert into produtos select * from guarda", 30},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        recomecar("produtos");
        local(c.antes);
        sincronizar();
        marcar("produtos", "descricao", "12");
        local(c.mudanca);
        const Resultado run = sincronizar();
        EXPECT_TRUE(run.vpCriarOld);
        EXPECT_EQ(contar("produtos"), c.linhas);
        conferir(produtos(), Forma::Carga);  // the marked row was written again by the full load
        EXPECT_TRUE(oldIgualAoBanco());
    }
}

TEST_F(SincronizacaoTest, DamagedOldCopyIsNeverComparedAgainstAndTheRunReloadsInFull) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> danificar;
    } casos[] = {
        {"cut in the middle", [](const fs::path& old) { fs::resize_file(old, fs::file_size(old) / 2); }},
        {"empty file", [](const fs::path& old) { test::escreverArquivo(old, ""); }},
        {"not a database", [](const fs::path& old) { test::escreverArquivo(old, std::string(4096, 'x')); }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        sincronizar();
        publicar();
        marcar("produtos", "descricao", "12");
        marcar("clientes", "nome", "4");
        c.danificar(exp() / "retaguarda.db.old");
        fs::remove(home() / "log.txt");
        const Resultado run = sincronizar();
        EXPECT_TRUE(run.vpCriarOld);
        EXPECT_FALSE(run.vpErro);
        conferir(produtos(), Forma::Carga);  // the marked rows were written again
        conferir(clientes(), Forma::Carga);
        EXPECT_TRUE(oldIgualAoBanco());  // and the copy is whole again: the next run compares as usual
        const std::string l = log();
        EXPECT_TRUE(contains(l, " ERRO: retaguarda.db.old da empresa 1 danificado (")) << l;
        EXPECT_FALSE(contains(l, "makeEditComOld")) << l;
    }
}

// A crafted file: the statements that make it from a good one, and the reason the checks give.
struct Forjado {
    const char* nome;
    const char* sql;
    const char* motivo;
};

// An old copy someone replaced in the shared folder with a crafted file is refused before anything reads
// it (the comparison and its filter of the file's pages included): the run ends, the site is reloaded in
// full once with one log line saying why, and the next run compares with the new old copy as usual.
TEST_F(SincronizacaoTest, CraftedOldCopyIsRefusedBeforeItIsReadAndTheSiteIsReloadedInFullOnce) {
    const Forjado casos[] = {
        {"a view in place of a table",
         "alter table produtos rename to p_dados; create view produtos as select * from p_dados",
         "tem a visão \"produtos\""},
        {"an endless recursive view",
         "alter table produtos rename to p_dados; create view produtos as with recursive n(i) as (select 1 union all"
         " select i + 1 from n) select p.* from n, p_dados as p",
         "tem a visão \"produtos\""},
        {"an fts5 table", "drop table clientes; create virtual table clientes using fts5(codigo, nome)",
         "tem a tabela virtual \"clientes\""},
        {"CREATE and VIRTUAL on two lines",
         "drop table usuarios; CREATE\nVIRTUAL TABLE usuarios USING fts5(codigo, login)",
         "tem a tabela virtual \"usuarios\""},
        {"a trigger", "create trigger t after update on produtos begin select 1; end", "tem o gatilho \"t\""},
    };
    for (const Forjado& c : casos) {
        SCOPED_TRACE(c.nome);
        sincronizar();
        publicar();
        marcar("produtos", "descricao", "12");
        marcar("clientes", "nome", "4");
        marcar("usuarios", "login", "4");
        {
            SqliteDb old(exp() / "retaguarda.db.old");
            old.executar(c.sql);
        }
        fs::remove(home() / "log.txt");
        const auto inicio = std::chrono::steady_clock::now();
        const Resultado run = sincronizar();
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(60));  // a hang guard
        EXPECT_TRUE(run.vpCriarOld);
        EXPECT_FALSE(run.vpErro) << log();
        conferir(produtos(), Forma::Carga);  // the marked rows were written again
        conferir(clientes(), Forma::Carga);
        conferir(usuarios(), Forma::Carga);
        EXPECT_TRUE(oldIgualAoBanco());
        const std::string l = log();
        const std::string linha =
            std::string(" ERRO: retaguarda.db.old da empresa 1 danificado (") + c.motivo + "); recarga completa\r\n";
        EXPECT_TRUE(contains(l, linha)) << l;
        EXPECT_EQ(l.find("ERRO"), l.rfind("ERRO")) << l;  // that line alone
        EXPECT_FALSE(contains(l, "makeEditComOld")) << l;

        // The next run is as usual: nothing changed, nothing sent.
        marcar("produtos", "descricao", "12");
        fs::remove(home() / "log.txt");
        const Resultado seguinte = sincronizar();
        EXPECT_FALSE(seguinte.vpCriarOld);
        EXPECT_FALSE(seguinte.vpErro);
        EXPECT_EQ(valorSite("produtos", "descricao", "12"), "marca");
        EXPECT_FALSE(contains(log(), "ERRO")) << log();
    }
}

// The mobile database itself, replaced by a crafted file, reaches nothing of the site: the run fails and
// says why, the old copy stays as it was.
TEST_F(SincronizacaoTest, CraftedMobileDatabaseIsRefusedAndTheOldCopyKept) {
    const Forjado casos[] = {
        {"a view in place of a table",
         "alter table clientes rename to c_dados; create view clientes as select * from c_dados",
         "tem a visão \"clientes\""},
        {"a trigger", "create trigger t after update on produtos begin select 1; end", "tem o gatilho \"t\""},
    };
    const std::string bom = test::lerArquivo(exp() / "retaguarda.db");
    for (const Forjado& c : casos) {
        SCOPED_TRACE(c.nome);
        test::escreverArquivo(exp() / "retaguarda.db", bom);
        sincronizar();
        const std::string oldAntes = test::lerArquivo(exp() / "retaguarda.db.old");
        marcar("produtos", "descricao", "12");
        local(std::string("update produtos set descricao = 'MUDOU' where codigo = 13;") + c.sql);
        fs::remove(home() / "log.txt");
        const Resultado run = sincronizar();
        EXPECT_TRUE(run.vpErro);
        EXPECT_TRUE(contains(run.vpMotivo, "retaguarda.db recusado")) << run.vpMotivo;
        EXPECT_EQ(valorSite("produtos", "descricao", "12"), "marca");
        EXPECT_NE(valorSite("produtos", "descricao", "13"), "MUDOU");
        EXPECT_EQ(test::lerArquivo(exp() / "retaguarda.db.old"), oldAntes);
        EXPECT_TRUE(contains(log(), std::string(" ERRO: retaguarda.db da empresa 1 recusado (") + c.motivo +
                                        "); sincronização do site não feita, retaguarda.db.old mantido\r\n"))
            << log();
    }
}

TEST_F(SincronizacaoTest, ProductAddedAboveTheSiteGreatestCodeIsOneInsertOfFortySevenColumns) {
    sincronizar();
    marcar("produtos", "descricao", "12");
    local(
        "insert into produtos select * from produtos where codigo = 30; update produtos set codigo = 31, "
        "descricao = 'Novo' where rowid = (select max(rowid) from produtos)");
    {
        TSistemaSiteProdutos m(exp(), p, 1);
        ASSERT_TRUE(m.makeConMysql());
        EXPECT_EQ(m.getLastProdutoSite(), 30);  // numbers, not text ("9" > "30")
    }
    sincronizar();
    EXPECT_EQ(contar("produtos"), 31);
    EXPECT_EQ(valorSite("produtos", "descricao", "12"), "marca");  // no reload
    EXPECT_EQ(valorSite("produtos", "descricao", "31"), "Novo");
    EXPECT_EQ(valorSite("produtos", "promo", "31"), std::nullopt);  // columns 48 to 56 keep the site default
    EXPECT_EQ(valorSite("produtos", "marca", "31"), std::nullopt);
    EXPECT_TRUE(valorSite("produtos", "marca", "30").has_value());
}

TEST_F(SincronizacaoTest, ChangesAreSentWithTheUpdatesTextTreatmentButNotPromoOrNullChanges) {
    sincronizar();
    local(
        "update produtos set descricao = 'Caixa \"G\"', detalhes = 'a\"b', detalhes_2 = 'c\"d' where codigo = 4;"
        "update produtos set promo = 'X', marca = 'Outra' where codigo = 5;"
        "update produtos set detalhes_2 = NULL where codigo = 6;"
        "update clientes set nome = 'Bar \"do Zé\"', uf = '\"S', liberado = '\"' where codigo = 2;"
        "update usuarios set senha = 'p\"w' where codigo = 3");
    const auto antes6 = valorSite("produtos", "detalhes_2", "6");
    sincronizar();
    EXPECT_EQ(valorSite("produtos", "descricao", "4"), "Caixa \\\"G\\\"");
    EXPECT_EQ(valorSite("produtos", "detalhes", "4"), "a\\\"b");  // escaped in an update
    EXPECT_EQ(valorSite("produtos", "detalhes_2", "4"), "c\\\"d");
    EXPECT_NE(valorSite("produtos", "promo", "5"), "X");
    EXPECT_NE(valorSite("produtos", "marca", "5"), "Outra");
    EXPECT_EQ(valorSite("produtos", "detalhes_2", "6"), antes6);  // a change to NULL is not detected
    EXPECT_EQ(valorSite("clientes", "nome", "2"), "Bar \\\"do Zé\\\"");
    EXPECT_EQ(valorSite("clientes", "uf", "2"), "\"S");
    EXPECT_EQ(valorSite("clientes", "liberado", "2"), "\"");
    auto md5 = site("select md5('p\\\\\"w')");
    EXPECT_EQ(valorSite("usuarios", "senha", "3"), *md5[0][0]);
    EXPECT_EQ(valorSite("usuarios", "senha", "3")->size(), 32u);
    conferir(usuarios(), Forma::Carga);
}

TEST_F(SincronizacaoTest, FullLoadStripsQuotesFromTheDetailColumns) {
    local(
        "update produtos set descricao = 'Caixa \"G\"', detalhes = 'a\"b', detalhes_2 = 'c\"d' where codigo = 4;"
        "update usuarios set login = NULL, senha = NULL where codigo = 2");
    sincronizar();
    EXPECT_EQ(valorSite("produtos", "descricao", "4"), "Caixa \\\"G\\\"");
    EXPECT_EQ(valorSite("produtos", "detalhes", "4"), "ab");
    EXPECT_EQ(valorSite("produtos", "detalhes_2", "4"), "cd");
    EXPECT_EQ(valorSite("usuarios", "login", "2"), "");
    EXPECT_EQ(valorSite("usuarios", "senha", "2"), "d41d8cd98f00b204e9800998ecf8427e");  // MD5 of ""
    conferirTudo(Forma::Carga);
}

TEST_F(SincronizacaoTest, UnreachableSiteLogsEachStepFailsTheRunAndKeepsTheOldCopy) {
    IniFile ini(home() / "monitor.ini");
    ini.writeString("DADOS", "PORT", "1");  // nothing listens there
    ini.save();
    const Resultado run = sincronizar();
    EXPECT_TRUE(run.vpStop);
    EXPECT_TRUE(run.vpErro);
    const std::string l = log();
    emOrdem(
        l, {" Sincronizando tabela de produtos Empresa 1", "\r\nERRO: makeConMysql() -> ",
            "\r\nERRO: VerificaBaseSiteVazia() -> Não conectado\r\n", " OK: Sincronizando tabela de produtos Empresa 1",
            "ERRO: makeConMysql() -> ", " OK: Sincronizando tabela de clientes Empresa 1", "ERRO: makeConMysql() -> ",
            " OK: Sincronizando tabela de Usuarios Empresa 1"});
    EXPECT_TRUE(startsWith(test::lerArquivo(exp() / "sai.txt"), "erro\r\n"));
    // No old copy before: none after, so that the next run compares nothing away.
    EXPECT_FALSE(fs::exists(exp() / "retaguarda.db.old"));
    EXPECT_TRUE(contains(l, " ERRO: Sincronização incompleta da empresa 1; retaguarda.db.old mantido\r\n")) << l;
    EXPECT_EQ(contar("produtos"), 0);
}

// The products' first question carries the clients' and users' (one exchange): their own first question takes
// that answer while the run's connection holds, even though the site changed since; once a reported failure
// has given the connection up, or when their part of the text never ran, they ask again (and report as ever).
TEST_F(SincronizacaoTest, StateAskedWithTheProductsHoldsUntilTheConnectionIsGivenUpOrItsPartDidNotRun) {
    const std::string umCliente = "insert into " + tabela("clientes") + " (codigo) values (1)";
    const std::string umUsuario =
        "insert into " + tabela("usuarios") + " (codigo, login, senha, rota) values (1, 'a', 'b', 'c')";
    struct Caso {
        const char* nome;
        bool semClientes;        // the clients' site table missing: the text ends at its part
        bool conexaoDescartada;  // a failure reported between the products' question and the others'
        bool clientesVazia, usuariosVazia;
    };
    for (const Caso& c : {Caso{"taken", false, false, true, true}, Caso{"given up", false, true, false, false},
                          Caso{"not run", true, false, false, false}}) {
        SCOPED_TRACE(c.nome);
        db().executar("drop table if exists " + tabela("clientes") + "; drop table if exists " + tabela("usuarios"));
        criarTabelasSite(p);
        if (c.semClientes) db().executar("drop table " + tabela("clientes"));
        ReusoConexaoSync reuso;
        TSistemaSiteProdutos produtos(exp(), p, 1);
        TSistemaSiteClientes clientes(exp(), p, 1);
        TSistemaSiteUsuarios usuarios(exp(), p, 1);
        produtos.perguntarEstadoJunto(clientes);
        produtos.perguntarEstadoJunto(usuarios);
        EXPECT_TRUE(produtos.VerificaBaseSiteVazia());
        if (!c.semClientes) db().executar(umCliente);
        db().executar(umUsuario);
        if (c.conexaoDescartada) ReusoConexaoSync::descartar();
        EXPECT_EQ(clientes.VerificaBaseSiteVazia(), c.clientesVazia);
        EXPECT_EQ(usuarios.VerificaBaseSiteVazia(), c.usuariosVazia);
        EXPECT_EQ(contains(log(), "ERRO: VerificaBaseSiteVazia() -> "), c.semClientes) << log();
    }
}

TEST_F(SincronizacaoTest, MissingDatabaseIsReportedAndTheRunGoesOn) {
    fs::remove(exp() / "retaguarda.db");
    sincronizar();
    EXPECT_TRUE(contains(log(), "ERRO: makeConSqlite() -> Arquivo retaguarda.db não existe.\r\n")) << log();
    EXPECT_EQ(contar("produtos"), 0);
}

TEST_F(SincronizacaoTest, CompanyTwoTouchesOnlyItsOwnTablesAndFolder) {
    test::TempDir exp2;
    fs::copy_file(exp() / "retaguarda.db", exp2 / "retaguarda.db");
    const std::string p2 = p + "b";
    criarTabelasSite(p2);
    gConfig.usarEmp2 = "S";
    gConfig.emp2.path_export = exp2.path().string();
    gConfig.emp2.cnpj = p2;
    sincronizar(2);
    EXPECT_EQ(contar("produtos", p2), 30);
    EXPECT_EQ(contar("clientes", p2), 12);
    EXPECT_EQ(contar("usuarios", p2), 6);
    EXPECT_EQ(contar("produtos"), 0);
    EXPECT_EQ(contar("clientes"), 0);
    EXPECT_TRUE(fs::exists(exp2 / "retaguarda.db.old"));
    EXPECT_FALSE(fs::exists(exp() / "retaguarda.db.old"));
    EXPECT_FALSE(fs::exists(exp() / "sai.txt"));
}

TEST_F(SincronizacaoTest, FailingWriteIsReportedUnderItsOperationName) {
    // The site "table" is an empty view that takes no insert: the full load's write is refused whole.
    db().executar("drop table " + tabela("produtos") + "; create view " + tabela("produtos") +
                  " as select 1 as id, 'x' as codigo from dual where 0");
    sincronizar();
    EXPECT_TRUE(contains(log(), "ERRO: gerarSqlInicialInsertSite() -> ")) << log();
    EXPECT_TRUE(contains(test::lerArquivo(exp() / "sai.txt"), "gerarSqlInicialInsertSite() -> "));
    EXPECT_TRUE(contains(log(), " OK: Sincronizando tabela de produtos Empresa 1"));
    EXPECT_EQ(contar("usuarios"), 6);
}

TEST_F(SincronizacaoTest, AUserRemovedFromTheErpLosesTheSiteLoginAndNothingElseChanges) {
    test::TempDir pasta;
    gConfig.emp1.cnpj = p;
    exportar(pasta.path(), "--usuarios 6 --produtos 30 --clientes 12 --empresas 1 --parametros 1", true);
    ASSERT_EQ(contar("usuarios"), 6);
    db().executar("insert into " + tabela("pedidos") + " (numero, vendedor, usuario) values (10, 6, 'u6')");
    const auto antes =
        site("select codigo, login, senha, rota from " + tabela("usuarios") + " where codigo <> 6 order by codigo");

    // The ERP's next usr.dbf no longer holds user 6.
    gConfig.emp1.cnpj = p;
    exportar(pasta.path(), "--usuarios 5 --produtos 30 --clientes 12 --empresas 1 --parametros 1", true);
    EXPECT_TRUE(startsWith(test::lerArquivo(pasta / "sai.txt"), "ok")) << test::lerArquivo(pasta / "sai.txt");
    EXPECT_EQ(contar("usuarios"), 5);
    EXPECT_EQ(valorSite("usuarios", "login", "6"), "<sem linha>");
    EXPECT_EQ(site("select codigo, login, senha, rota from " + tabela("usuarios") + " order by codigo"), antes);
    EXPECT_EQ(contar("pedidos"), 1);
    EXPECT_EQ(contar("produtos"), 30);
    EXPECT_EQ(contar("clientes"), 12);
    const std::string l = log();
    EXPECT_TRUE(contains(l, " OK: Usuario removido do site: codigo 6, login ")) << l;
    EXPECT_EQ(l.find("Usuario removido do site"), l.rfind("Usuario removido do site")) << l;  // one line, once
}

TEST_F(SincronizacaoTest, AMobileDatabaseWithoutUsersRemovesNoneAndSaysWhy) {
    sincronizar();
    ASSERT_EQ(contar("usuarios"), 6);
    local("delete from usuarios");
    const Resultado run = sincronizar();
    EXPECT_FALSE(run.vpErro);
    EXPECT_EQ(contar("usuarios"), 6);
    EXPECT_TRUE(contains(log(), " Erro: Nenhum usuario na base de dados movel; nenhum usuario removido do site\r\n"))
        << log();
    EXPECT_FALSE(contains(log(), "Usuario removido do site:"));
}

// ---- Real data at the ERP's widths, old layouts, refusals ---------------------------------------------

class SincronizacaoLarguraTest : public SincronizacaoTest {
protected:
    // A fresh company and folders for the next case of a table.
    void recomecar() {
        TearDown();
        fs::remove_all(exp());
        fs::remove_all(home());
        SetUp();
    }
    // Texts as long as their ERP fields, ending in an accent.
    void textosLongos() {
        local(
            "update produtos set imagem = printf('%.59c', 'i') || 'ç', detalhes_2 = printf('%.135c', 'd') || 'ã'"
            " where codigo = 4");
        local(
            "update clientes set nome = printf('%.49c', 'n') || 'é', razao = printf('%.49c', 'r') || 'õ'"
            " where codigo = 2");
    }
    // A column's entry `campo` in the server's catalogue.
    std::string catalogo(const char* campo, const char* t, const char* coluna) {
        return site("select " + std::string(campo) +
                    " from information_schema.columns where table_schema = 'zarn' and table_name = '" +
                    nomeCatalogo(p, t) + "' and column_name = '" + coluna + "'")[0][0]
            .value_or("");
    }
    std::string largura(const char* t, const char* coluna) { return catalogo("character_maximum_length", t, coluna); }
    std::string tipo(const char* t, const char* coluna) { return catalogo("data_type", t, coluna); }
    // Amounts that a float column cannot hold to the cent (it keeps about 7 digits).
    void valoresAoCentavo() {
        local(
            "update clientes set tot_faturado = 10246.35, limite = 123456.78, vencidos = 98765.43,"
            " a_vencer = 1234.5, tot_bonificado = 20491.99, perc_bonif = 12.345678 where codigo = 3");
    }
    int linhasCom(const std::string& texto) {
        int n = 0;
        for (size_t i = log().find(texto); i != std::string::npos; i = log().find(texto, i + 1)) ++n;
        return n;
    }
    // A site trigger that refuses the rows of one code.
    void recusar(const char* t, const char* evento, const std::string& codigo) {
        db().executar("use zarn; CREATE TRIGGER " + nomeCatalogo(p, t) + "_recusa BEFORE " + evento + " ON " +
                      nomeSite(p, t) + " FOR EACH ROW BEGIN IF NEW.codigo = '" + codigo +
                      "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'recusado pelo teste'; END IF; END");
    }
};

TEST_F(SincronizacaoLarguraTest, FullWidthExportLeavesEveryRowWholeFirstTimeAndAfterAChange) {
    const std::string tamanhos = " --usuarios 3 --produtos 6 --clientes 5 --empresas 1 --parametros 1";
    exportar(exp(), "--largura-total" + tamanhos, true);
    EXPECT_EQ(test::lerArquivo(exp() / "sai.txt"), "ok\r\n") << log();
    EXPECT_EQ(contar("produtos"), 6);
    conferirTudo(Forma::Carga);
    EXPECT_EQ(*valorSite("produtos", "codigo", "90000005"), "90000005");
    // Every text of the second export differs from the first: every row is updated whole.
    exportar(exp(), "--largura-total --variante 1" + tamanhos, true);
    EXPECT_EQ(test::lerArquivo(exp() / "sai.txt"), "ok\r\n") << log();
    conferir(produtos(Forma::Incremental), Forma::Incremental);
    conferir(clientes(), Forma::Carga);
    conferir(usuarios(), Forma::Carga);
    EXPECT_FALSE(contains(log(), "ERRO")) << log();
    EXPECT_FALSE(contains(log(), "AVISO")) << log();
}

TEST_F(SincronizacaoLarguraTest, OlderNarrowTablesAreWidenedCompletedAndIndexed) {
    tabelasAntigas();
    textosLongos();
    valoresAoCentavo();
    const Resultado run = sincronizar();
    EXPECT_FALSE(run.vpErro) << log();
    EXPECT_EQ(largura("produtos", "codigo"), "11");
    EXPECT_EQ(largura("produtos", "imagem"), "60");
    EXPECT_EQ(largura("produtos", "detalhes_2"), "136");
    EXPECT_EQ(largura("clientes", "nome"), "50");
    EXPECT_EQ(largura("clientes", "razao"), "50");
    EXPECT_EQ(largura("produtos", "marca"), "50");
    // The clients' money columns are double before the load: every amount is on the site to the cent.
    for (const char* c : test::kDinheiroClientes) EXPECT_EQ(tipo("clientes", c), "double") << c;
    EXPECT_EQ(*valorSite("clientes", "tot_faturado", "3"), "10246.35");
    EXPECT_EQ(*valorSite("clientes", "limite", "3"), "123456.78");
    EXPECT_EQ(*valorSite("clientes", "vencidos", "3"), "98765.43");
    EXPECT_EQ(*valorSite("clientes", "perc_bonif", "3"), "12.345678");
    conferirTudo(Forma::Carga);
    EXPECT_FALSE(contains(log(), "AVISO")) << log();
    for (const char* t : {"produtos", "clientes", "usuarios"})
        EXPECT_EQ(
            *site("select count(*) from information_schema.statistics where table_schema = 'zarn' and table_name = '" +
                  nomeCatalogo(p, t) + "' and column_name = 'codigo'")[0][0],
            "1")
            << t;
}

TEST_F(SincronizacaoLarguraTest, AccountWithoutAlterWarnsCutsWideValuesAndSkipsMissingColumns) {
    tabelasAntigas();
    textosLongos();
    contaSemAlter();
    const Resultado run = sincronizar();
    EXPECT_FALSE(run.vpErro) << log();
    EXPECT_EQ(contar("produtos"), 30);
    EXPECT_EQ(contar("clientes"), 12);
    EXPECT_EQ(contar("usuarios"), 6);
    const std::string prd = nomeCatalogo(p, "produtos"), cli = nomeCatalogo(p, "clientes");
    // Warnings, once each in the run; no error.
    for (const char* t : {"produtos", "clientes", "usuarios"})
        EXPECT_EQ(linhasCom("AVISO: criarIndiceCodigo() -> " + nomeCatalogo(p, t) + ": "), 1) << t << log();
    EXPECT_EQ(linhasCom("AVISO: criarColuna() -> " + prd + ": marca ausente; a coluna não será escrita"), 1) << log();
    EXPECT_EQ(linhasCom("AVISO: ampliarColuna() -> " + prd + ": imagem varchar(20), precisa de 60"), 1) << log();
    for (const char* c : test::kDinheiroClientes)
        EXPECT_EQ(linhasCom("AVISO: ampliarColuna() -> " + cli + ": " + c +
                            " float, precisa de double; os valores guardam só cerca de 7 dígitos"),
                  1)
            << c << log();
    EXPECT_EQ(
        linhasCom("AVISO: gerarSqlInicialInsertSite() -> " + prd + " codigo 4: imagem cortado para 20 caracteres"), 1)
        << log();
    EXPECT_EQ(linhasCom("AVISO: gerarSqlInicialInsertSite() -> " + cli + " codigo 2: nome cortado para 40 caracteres"),
              1)
        << log();
    EXPECT_FALSE(contains(log(), "ERRO")) << log();
    EXPECT_EQ(*valorSite("produtos", "imagem", "4"), std::string(20, 'i'));
    EXPECT_EQ(valorSite("clientes", "nome", "2")->size(), 40u);
    EXPECT_TRUE(contains(*valorSite("produtos", "descricao", "4"), "nº 3"));  // the rest is written
    EXPECT_TRUE(fs::exists(exp() / "retaguarda.db.old"));
}

TEST_F(SincronizacaoLarguraTest, RefusedRowCostsOnlyThatRowAndFailsTheRun) {
    struct Caso {
        const char* nome;
        const char* tabela;
        const char* evento;
        const char* codigo;
        bool comOld;          // a first, clean sync before the refusing one
        const char* mudanca;  // local change before the refusing sync
        const char* operacao;
        long long linhas;  // rows of the table on the site afterwards
    };
    const Caso casos[] = {
        {"products full load", "produtos", "INSERT", "5", false, "", "gerarSqlInicialInsertSite", 29},
        {"clients full load", "clientes", "INSERT", "7", false, "", "gerarSqlInicialInsertSite", 11},
        {"users full load", "usuarios", "INSERT", "3", false, "", "gerarSqlInicialInsertSite", 5},
        {"product update", "produtos", "UPDATE", "4", true,
         "update produtos set descricao = 'nova ' || codigo where codigo in (4, 9)", "makeEditComOld", 30},
        {"client above the greatest", "clientes", "INSERT", "13", true,
         "insert into clientes (codigo, nome) values (13, 'treze'), (14, 'catorze')", "makeInsertMaiorQueSite", 13},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        recomecar();
        if (c.comOld) {
            ASSERT_FALSE(sincronizar().vpErro) << log();
        }
        const std::string oldAntes = c.comOld ? test::lerArquivo(exp() / "retaguarda.db.old") : "";
        if (*c.mudanca) local(c.mudanca);
        recusar(c.tabela, c.evento, c.codigo);
        fs::remove(home() / "log.txt");
        const Resultado run = sincronizar();
        EXPECT_TRUE(run.vpErro);
        EXPECT_EQ(run.vpMotivo, "Sincronização do site: 1 registros recusados");
        EXPECT_EQ(contar(c.tabela), c.linhas);
        EXPECT_EQ(linhasCom(std::string("ERRO: ") + c.operacao + "() -> " + nomeCatalogo(p, c.tabela) + " codigo " +
                            c.codigo + ": recusado pelo teste"),
                  1)
            << log();
        EXPECT_EQ(linhasCom("\nERRO: "), 1) << log();  // the refused row only
        // The old copy stays as it was (none before, none after), so the next run sends the row again.
        if (c.comOld)
            EXPECT_EQ(test::lerArquivo(exp() / "retaguarda.db.old"), oldAntes);
        else
            EXPECT_FALSE(fs::exists(exp() / "retaguarda.db.old"));
    }
    EXPECT_EQ(*valorSite("clientes", "nome", "14"), "catorze");
}

TEST_F(SincronizacaoLarguraTest, RefusedInsertAtOrBelowTheSiteGreatestCodeIsSentByTheNextRuns) {
    // Rows refused on insert that no later insert or update would reach: a client of a first sync (the site
    // then holds codes above it), a user and a product inserted above the site's greatest code beside a
    // higher one that got in.
    struct Caso {
        const char* tabela;
        const char* codigo;
        bool comOld;            // a first, clean sync before the refusing one
        const char* mudanca;    // local change before the refusing sync
        const char* conferida;  // a text column of the row, compared with the mobile database's
    };
    const Caso casos[] = {
        {"clientes", "7", false, "", "nome"},
        {"usuarios", "7", true,
         "insert into usuarios (codigo, login, senha, rota) values (7, 'sete', 's7', 1), (8, 'oito', 's8', 1)",
         "login"},
        {"produtos", "31", true,
         "insert into produtos (codigo, descricao) values (31, 'trinta e um'), (32, 'trinta e dois')", "descricao"},
    };
    const fs::path recusados = exp() / "retaguarda.db.recusados";
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabela);
        recomecar();
        if (c.comOld) {
            ASSERT_FALSE(sincronizar().vpErro) << log();
        }
        if (*c.mudanca) local(c.mudanca);
        recusar(c.tabela, "INSERT", c.codigo);
        // A code of another table that has left the mobile database: forgotten by that table's sync, while
        // each table that rewrites the file keeps the other tables' lines.
        test::escreverArquivo(recusados, "clientes 999\n");
        ASSERT_TRUE(sincronizar().vpErro);
        const std::string linha = std::string(c.tabela) + " " + c.codigo + "\n";
        EXPECT_EQ(test::lerArquivo(recusados), linha);
        const long long semEle = contar(c.tabela);
        // Refused again while the trigger stays: logged, counted, still kept, the old copy as it was.
        const std::string oldAntes = c.comOld ? test::lerArquivo(exp() / "retaguarda.db.old") : "";
        fs::remove(home() / "log.txt");
        const Resultado run = sincronizar();
        EXPECT_TRUE(run.vpErro);
        EXPECT_EQ(run.vpMotivo, "Sincronização do site: 1 registros recusados");
        EXPECT_EQ(linhasCom("\nERRO: reenviarRecusados() -> " + nomeCatalogo(p, c.tabela) + " codigo " + c.codigo +
                            ": recusado pelo teste"),
                  1)
            << log();
        EXPECT_EQ(linhasCom("\nERRO: "), 1) << log();
        EXPECT_EQ(test::lerArquivo(recusados), linha);
        EXPECT_EQ(contar(c.tabela), semEle);
        if (c.comOld) {
            EXPECT_EQ(test::lerArquivo(exp() / "retaguarda.db.old"), oldAntes);
        }
        // The cause mended: the row reaches the site once, the record goes, the old copy follows.
        db().executar("drop trigger zarn." + nomeCatalogo(p, c.tabela) + "_recusa");
        fs::remove(home() / "log.txt");
        EXPECT_FALSE(sincronizar().vpErro) << log();
        EXPECT_EQ(contar(c.tabela), semEle + 1);
        EXPECT_EQ(*site("select count(*) from " + tabela(c.tabela) + " where codigo = '" + c.codigo + "'")[0][0], "1");
        const std::optional<std::string> valor =
            SqliteDb(exp() / "retaguarda.db")
                .valorTexto(std::string("select ") + c.conferida + " from " + c.tabela + " where codigo = " + c.codigo);
        ASSERT_TRUE(valor);
        EXPECT_EQ(valorSite(c.tabela, c.conferida, c.codigo), valor);
        EXPECT_FALSE(fs::exists(recusados));
        EXPECT_FALSE(contains(log(), "ERRO")) << log();
        EXPECT_TRUE(oldIgualAoBanco());
        // Nothing is sent twice.
        EXPECT_FALSE(sincronizar().vpErro) << log();
        EXPECT_EQ(contar(c.tabela), semEle + 1);
    }
}

TEST_F(SincronizacaoLarguraTest, OldCopyLackingAColumnFallsBackToAFullReloadOnce) {
    struct Caso {
        const char* tabela;
        const char* coluna;
        const char* apelido;
        const char* mudanca;
        const char* conferida;
        const char* esperado;
    };
    const Caso casos[] = {
        {"clientes", "extrato", "cli2", "update clientes set nome = 'Nome novo' where codigo = 3", "nome", "Nome novo"},
        {"produtos", "detalhes_2", "prd2", "update produtos set descricao = 'Nova' where codigo = 3", "descricao",
         "Nova"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabela);
        recomecar();
        ASSERT_FALSE(sincronizar().vpErro) << log();
        publicar();
        {
            SqliteDb old(exp() / "retaguarda.db.old");
            old.executar(std::string("alter table ") + c.tabela + " drop column " + c.coluna);
        }
        local(c.mudanca);
        fs::remove(home() / "log.txt");
        const Resultado run = sincronizar();
        EXPECT_FALSE(run.vpErro) << log();
        EXPECT_EQ(linhasCom(std::string("AVISO: makeEditComOld() -> no such column: ") + c.apelido + "." + c.coluna +
                            "; a tabela " + nomeCatalogo(p, c.tabela) + " será enviada por inteiro"),
                  1)
            << log();
        EXPECT_FALSE(contains(log(), "ERRO")) << log();
        EXPECT_EQ(*valorSite(c.tabela, c.conferida, "3"), c.esperado) << log();
        EXPECT_TRUE(oldIgualAoBanco());
        // Once: the next run compares with the new old copy.
        fs::remove(home() / "log.txt");
        EXPECT_FALSE(sincronizar().vpErro);
        EXPECT_FALSE(contains(log(), "AVISO")) << log();
    }
    conferirTudo(Forma::Carga);
}

}  // namespace
}  // namespace zarn

namespace zarn {
namespace {

// A MySQL server has no bulk execution: the sync then writes multi-row inserts and updates joined to a
// derived table of the batch's rows. Forced against this MariaDB server, the site ends with the same rows.
TEST_F(SincronizacaoTest, MultiRowStatementsWriteTheSameSiteRowsAsBulkExecution) {
    const fs::path inicial = tmp / "inicial.db";
    fs::copy_file(exp() / "retaguarda.db", inicial);
    struct Restaura {
        ~Restaura() { definirModoArraySync(ModoArray::Automatico); }
    } restaura;
    using Linhas = test::Linhas;
    std::vector<Linhas> resultados;
    for (const ModoArray modo : {ModoArray::Automatico, ModoArray::MultiLinha}) {
        definirModoArraySync(modo);
        const std::string prefixo = p + (modo == ModoArray::MultiLinha ? "m" : "b");
        criarTabelasSite(prefixo);
        gConfig.emp1.cnpj = prefixo;
        fs::copy_file(inicial, exp() / "retaguarda.db", fs::copy_options::overwrite_existing);
        fs::remove(exp() / "retaguarda.db.old");
        ASSERT_FALSE(sincronizar().vpErro) << log();  // full load
        // Changes, a product whose code appears twice (the later row wins, as row by row), and new rows.
        local(
            "update produtos set descricao = descricao || ' \"novo\"', valor = valor + 1 where codigo % 4 = 0;"
            "insert into produtos select * from produtos where codigo = 8;"
            "update produtos set descricao = 'segunda' where rowid = (select max(rowid) from produtos);"
            "update clientes set nome = 'mudou', limite = 12.5 where codigo % 3 = 0;"
            "update usuarios set senha = 'nova', perc_bonif = 2.25 where codigo = 2;"
            "insert into clientes (codigo, nome, razao, cnpj, telefone, cidade, email, rota, vencidos, a_vencer,"
            " limite, liberado, tabela, contato) values (500, 'novo', 'r', 'c', 't', 'x', 'e', 1, 0, 0, 0, 'S', 1, '')");
        ASSERT_FALSE(sincronizar().vpErro) << log();  // incremental
        Linhas todas;
        for (const char* t : {"produtos", "clientes", "usuarios"})
            for (auto& l : site("select * from " + tabela(t, prefixo) + " order by id")) todas.push_back(l);
        resultados.push_back(std::move(todas));
    }
    ASSERT_EQ(resultados[0].size(), resultados[1].size());
    for (size_t i = 0; i < resultados[0].size(); ++i)
        for (size_t c = 1; c < resultados[0][i].size(); ++c)  // id apart: bulk inserts reserve ids in steps
            EXPECT_EQ(resultados[0][i][c], resultados[1][i][c]) << "row " << i << " column " << c;
    EXPECT_EQ(*site("select group_concat(descricao) from " + tabela("produtos", p + "m") + " where codigo = '8'")[0][0],
              "segunda");
    EXPECT_EQ(contar("clientes", p + "m"), 13);
}

}  // namespace
}  // namespace zarn
