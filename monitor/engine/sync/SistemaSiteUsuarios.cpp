/*
 * Brings the site's users table in line with the mobile database in two passes: the inherited sync
 * first, then a deletion of site rows whose code is absent locally. The deletion pass gathers the
 * local codes in a set and tests each site row against it, so it needs both connections open. The
 * overrides below supply this table's SQL text, falling back to the base class's standard
 * statements when the site lacks a catalogue column.
 */
#include "sync/SistemaSiteUsuarios.h"

#include <algorithm>
#include <set>

#include "base/LogFiles.h"
#include "base/TextUtil.h"
#include "sync/ConexaoSync.h"

namespace zarn {

void TSistemaSiteUsuarios::sincronizarUsuarios() {
    // The count is compared with its value before the sync, so older failures don't block the
    // removal: 2 before and 2 after lets it run, 2 then 3 skips it.
    const int antes = falhasReportadas();
    sincronizar();
    // Only after a clean sync: a site or a file that failed just now is not trusted to say who left.
    if (falhasReportadas() == antes) removerUsuariosAusentes();
}

int TSistemaSiteUsuarios::removerUsuariosAusentes() {
    // Its destructor calls fechar() on every way out, including the early return when only the
    // first connection opened.
    struct Fim {
        TSistemaSiteUsuarios& m;
        ~Fim() { m.fechar(); }
    } fim{*this};
    if (!makeConSqlite() || !makeConMysql()) return 0;
    try {
        std::set<std::int64_t> locais;
        auto st = local().preparar("select codigo from usuarios");
        while (st.passo()) {
            if (st.nulo(0)) continue;
            // SQLite types each value, not the column, so a code may be stored as text: " 12 " is
            // trimmed and enters the set as 12.
            if (st.tipo(0) == SqliteStmt::Classe::Inteiro) {
                locais.insert(st.inteiro(0));
                continue;
            }
            try {
                locais.insert(paraInteiro(trim(st.texto(0))));
            } catch (const std::exception&) {
                // A code that is not a number cannot match the site's integer codes.
            }
        }
        // With an empty set every site row would look absent and the loop below would delete them
        // all.
        if (locais.empty()) {
            gravarLogData(" Erro: Nenhum usuario na base de dados movel; nenhum usuario removido do site");
            return 0;
        }
        int removidos = 0;
        for (const auto& linha : site().consultar("select codigo, login from " + tabelaSite())) {
            if (!linha[0]) continue;
            const std::int64_t codigo = paraInteiro(*linha[0]);
            if (locais.count(codigo)) continue;
            site().executar("delete from " + tabelaSite() + " where codigo = " + std::to_string(codigo));
            ++removidos;
            gravarLogData(" OK: Usuario removido do site: codigo " + std::to_string(codigo) + ", login " +
                          linha[1].value_or(""));
        }
        return removidos;
    } catch (const std::exception& e) {
        // Rows deleted before the failure are not counted in the result, so 0 does not prove that
        // nothing was removed.
        reportar("removerUsuariosAusentes", e.what());
        return 0;
    }
}

std::string TSistemaSiteUsuarios::sqlGetLast() const {
    return "select codigo from " + tabelaSite() + " order by codigo desc limit 1";
}

std::string TSistemaSiteUsuarios::selectSemOld(std::int64_t last) const {
    return " select * from usuarios  where codigo <= " + std::to_string(last) + " order by codigo desc";
}

// Complements selectSemOld: with last = 40 that one takes codes up to 40 and this one from 41, so
// no code falls in both.
std::string TSistemaSiteUsuarios::selectMaiorQue(std::int64_t last) const {
    return " select * from usuarios where codigo > " + std::to_string(last);
}

std::string TSistemaSiteUsuarios::selectComparacao(bool restrita) const {
    return consultaComparacao("usuarios", "usr", nomesDoComando("usuarios", ComandoSync::Comparacao), restrita);
}

std::string TSistemaSiteUsuarios::insertCarga() const {
    // A site table that lacks a column gets the statement without it.
    if (!todasNoSite(ComandoSync::Carga)) return insertPadrao(ComandoSync::Carga);
    std::string cols, vals;
    for (const ColunaCatalogo* c : colunasDoComando("usuarios", ComandoSync::Carga)) {
        cols += (cols.empty() ? " " : ", ") + std::string(c->nome);
        vals += (vals.empty() ? "" : ", ") + parametroColuna(*c);
    }
    return "insert into " + tabelaSite() + " (" + cols + ")" + " values(" + vals + ") ";
}

std::string TSistemaSiteUsuarios::update() const {
    if (!todasNoSite(ComandoSync::Incremental)) return updatePadrao();
    // One assignment per column, names and values each padded to the widest of them.
    const std::vector<const ColunaCatalogo*> colunas = colunasDoComando("usuarios", ComandoSync::Incremental);
    // Two passes: the widths must be known before any text is built. With names codigo and nome,
    // nome is padded to six characters; the last assignment ends in spaces instead of a comma.
    size_t largNome = 0, largValor = 0;
    for (const ColunaCatalogo* c : colunas) {
        largNome = std::max(largNome, c->nome.size());
        largValor = std::max(largValor, parametroColuna(*c).size());
    }
    std::string sets;
    for (size_t i = 0; i < colunas.size(); ++i) {
        std::string nome(colunas[i]->nome), valor = parametroColuna(*colunas[i]);
        nome.resize(largNome, ' ');
        valor.resize(largValor, ' ');
        sets += " " + nome + " = " + valor + (i + 1 < colunas.size() ? " , " : "   ");
    }
    return "update " + tabelaSite() + " set " + sets + " where codigo = :_codigo    ";
}

}  // namespace zarn
