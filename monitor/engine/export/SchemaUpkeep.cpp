/*
 * Upgrades four tables of the export connection's SQLite database by adding columns they lack.
 * Each public function builds an ordered list of column groups and hands them one at a time to
 * `aplicarGrupo`, which asks `grupoPresente` about the table and runs the ALTERs when it answers
 * no. No schema version is stored: the columns found in the table are the only record of progress,
 * so a second run on an upgraded file adds nothing.
 */
#include "export/SchemaUpkeep.h"

#include <string>
#include <vector>

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/TextUtil.h"
#include "export/ExportContext.h"

namespace zarn {

namespace {

struct Grupo {
    // One match is enough to skip the group. Each marker must also be a column the group adds,
    // otherwise the ALTERs would run again next time and fail on duplicate names.
    std::vector<std::string> marcadores;  // upper case
    std::vector<std::string> colunas;     // "name declaration" of each ALTER TABLE ... ADD
};

bool grupoPresente(SqliteDb& db, const std::string& tabela, const Grupo& g) {
    SqliteStmt st = db.preparar("PRAGMA table_info('" + tabela + "')");
    bool achou = false;
    while (st.passo()) {  // every row is read, as the pragma's result is
        // Column 1 of `table_info` is the column's name. Upper-casing it lets `uf` in the file
        // match the marker `UF`.
        const std::string nome = upper(st.texto(1));
        for (const auto& m : g.marcadores)
            if (nome == m) achou = true;
    }
    return achou;
}

void aplicarGrupo(SqliteDb& db, const std::string& tabela, const Grupo& g) {
    if (grupoPresente(db, tabela, g)) return;
    std::string script;
    // SQLite adds one column per ALTER TABLE, hence a statement for each entry: "uf char(2)
    // DEFAULT NULL" on clientes becomes "ALTER TABLE clientes ADD uf char(2) DEFAULT NULL;".
    for (const auto& c : g.colunas) script += "ALTER TABLE " + tabela + " ADD " + c + ";\n";
    db.executar(script);
}

std::vector<std::string> flutuantes(std::initializer_list<const char*> nomes) {
    std::vector<std::string> v;
    for (const char* n : nomes) v.push_back(std::string(n) + " float default null");
    return v;
}

}  // namespace

void verificarEstruturaUsuarios() {
    SqliteDb& db = conexoesExportacao().banco;
    // `exibe_c_op` is not a marker: it is taken to exist whenever `exibe_cust` does.
    const std::vector<Grupo> grupos = {
        {{"PERC_BONIF"}, {"perc_bonif float"}},
        {{"EXIBE_CUST"}, {"exibe_cust CHAR(1) default null", "exibe_c_op CHAR(1) default null"}},
    };
    for (const auto& g : grupos) {
        try {
            aplicarGrupo(db, "usuarios", g);
        } catch (const std::exception& e) {
            gravarLog("Erro struct usuarios");
            gravarLog(descreverErro(e));
        }
    }
}

void verificarEstruturaProdutos() {
    SqliteDb& db = conexoesExportacao().banco;
    // 28 float columns plus the two text ones below make 30, all decided by `VALOR_6` alone. A
    // column appended here would not reach a file that already has `valor_6`; it needs a group of
    // its own.
    std::vector<std::string> grupo4 =
        flutuantes({"custo",     "custo_op",  "margem_p",  "margem_v",  "margem_p1", "margem_v1",  "margem_p2",
                    "margem_v2", "margem_p3", "margem_v3", "margem_p4", "margem_v4", "margem_p5",  "margem_v5",
                    "valor_6",   "margem_p6", "margem_v6", "valor_7",   "margem_p7", "margem_v7",  "valor_8",
                    "margem_p8", "margem_v8", "valor_9",   "margem_p9", "margem_v9", "mediavenda", "qtd_mov_v"});
    grupo4.push_back("imagem varchar(20) default null");
    grupo4.push_back("detalhes_2 varchar(20) default null");
    // Markers are compared as whole names, so `detalhes_2` does not count as `DETALHES`.
    const std::vector<Grupo> grupos = {
        {{"STATUS_EST"}, {"status_est char(1) DEFAULT NULL"}},
        {{"DETALHES"}, {"detalhes char(390) DEFAULT NULL"}},
        {{"DATACHEGADA"}, {"datachegada varchar(8) DEFAULT NULL"}},
        {{"VALOR_6"}, grupo4},
        {{"CLASSE"},
         {"promo char(1) default null", "data_promo varchar(8) default null", "cod_classe varchar(15) default null",
          "classe varchar(50) default null", "cod_sub_classe varchar(15) default null",
          "sub_classe varchar(50) default null", "cod_segmento varchar(15) default null",
          "segmento varchar(50) default null", "marca varchar(50) default null"}},
    };
    for (const auto& g : grupos) aplicarGrupo(db, "produtos", g);
}

void verificarEstruturaClientes() {
    SqliteDb& db = conexoesExportacao().banco;
    // With two or three markers, any one present skips the whole group, because adding an existing
    // column is an error in SQLite.
    const std::vector<Grupo> grupos = {
        {{"UF", "BAIRRO"}, {"uf char(2) DEFAULT NULL", "bairro varchar(50) DEFAULT NULL"}},
        {{"ENDERECO"}, {"endereco varchar(50) DEFAULT NULL"}},
        {{"VENDEDOR"}, {"vendedor integer DEFAULT NULL"}},
        {{"PERC_BONIF", "TOT_FATURADO", "TOT_BONIFICADO"},
         {"perc_bonif float DEFAULT NULL", "tot_faturado float DEFAULT NULL", "tot_bonificado float DEFAULT NULL"}},
        {{"DATA_INI_F", "MAPEAMENTO"}, {"data_ini_f varchar(8) DEFAULT NULL", "mapeamento varchar(6) DEFAULT NULL"}},
        {{"OBS", "EXTRATO"}, {"obs varchar(254) DEFAULT NULL", "extrato varchar(254) DEFAULT NULL"}},
    };
    for (const auto& g : grupos) aplicarGrupo(db, "clientes", g);
}

void verificarEstruturaParametros() {
    SqliteDb& db = conexoesExportacao().banco;
    // Must come before the groups, since ALTER TABLE needs the table. A table created here has
    // none of the markers, so all three groups follow at once: 11 + 1 + 6 + 2 = 20 columns.
    if (!db.valorTexto(" SELECT name FROM sqlite_master WHERE type='table' and name = 'parametros' ")) {
        db.executar(
            "CREATE TABLE parametros (data_db VARCHAR(8), vencidos VARCHAR(1), a_vencer VARCHAR(1), "
            "estoque VARCHAR(1), tabelas VARCHAR(1), nome_tab0 VARCHAR(8), nome_tab1 VARCHAR(8), "
            "nome_tab2 VARCHAR(8), nome_tab3 VARCHAR(8), nome_tab4 VARCHAR(8), nome_tab5 VARCHAR(8))");
    }
    // Rows already in the table read 'S' in `lib_bloq` and `clonar_ped` after the ALTER, and null
    // in the other added columns.
    const std::vector<Grupo> grupos = {
        {{"BONIFICA"}, {"bonifica char(1) DEFAULT NULL"}},
        {{"MARGEM"},
         {"nome_tab6 varchar(8) default null", "nome_tab7 varchar(8) default null", "nome_tab8 varchar(8) default null",
          "nome_tab9 varchar(8) default null", "margem char(1) default null", "calc_bon char(1) default null"}},
        {{"LIB_BLOQ"}, {"lib_bloq char(1) default 'S'", "clonar_ped char(1) default 'S'"}},
    };
    for (const auto& g : grupos) aplicarGrupo(db, "parametros", g);
}

}  // namespace zarn
