#include "orders/SiteSchema.h"

#include <map>
#include <mutex>
#include <set>

#include "base/Errors.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "db/DataSet.h"
#include "orders/ConexaoDaChamada.h"
#include "orders/ImportState.h"
#include "orders/LogOrdens.h"
#include "orders/SiteCatalogo.h"
#include "orders/SiteNames.h"

namespace zarn {

namespace {

const char* const kFimTabela = "\n) ENGINE=InnoDB DEFAULT CHARSET=utf8;\n";

std::string criar(std::string_view p, std::string_view sufixo, std::string_view colunas) {
    return "CREATE TABLE IF NOT EXISTS " + nomeSite(p, sufixo) + " (\n" + std::string(colunas) + kFimTabela;
}

const char* const kPedidosInicio =
    "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
    "  `numero` int(11) DEFAULT NULL,\n"
    "  `vendedor` int(11) DEFAULT NULL,\n"
    "  `codCliente` int(11) DEFAULT NULL,\n"
    "  `nFant` varchar(40) DEFAULT NULL,\n"
    "  `razao` varchar(40) DEFAULT NULL,\n"
    "  `cnpj` varchar(20) DEFAULT NULL,\n"
    "  `ie` varchar(40) DEFAULT NULL,\n"
    "  `fone` varchar(20) DEFAULT NULL,\n"
    "  `email` varchar(100) DEFAULT NULL,\n"
    "  `data` varchar(12) DEFAULT NULL,\n"
    "  `subTotal` double DEFAULT NULL,\n"
    "  `desconto` double DEFAULT NULL,\n"
    "  `totVenda` double DEFAULT NULL,\n"
    "  `totBonif` double DEFAULT NULL,\n"
    "  `total` double DEFAULT NULL,\n"
    "  `identificacao` varchar(40) DEFAULT NULL,\n"
    "  `usuario` varchar(40) DEFAULT NULL,\n"
    "  `obs` varchar(320) DEFAULT NULL,\n"
    "  `prazo` varchar(100) DEFAULT NULL,\n"
    "  `conPag` varchar(100) DEFAULT NULL,\n"
    "  `statusInterno` int(11) DEFAULT NULL,\n"
    "  `statusRetorno` int(11) DEFAULT NULL,\n";

const char* const kPedidosRetorno =
    "  `statusTrivo` int(11) DEFAULT NULL,\n"
    "  `valorRetorno` double DEFAULT NULL,\n"
    "  `obsRetorno` varchar(50) DEFAULT NULL,\n";

const char* const kPedidosEndereco =
    "  `contato` varchar(40) DEFAULT NULL,\n"
    "  `cep` varchar(20) DEFAULT NULL,\n"
    "  `uf` char(2) DEFAULT NULL,\n"
    "  `cidade` varchar(50) DEFAULT NULL,\n"
    "  `bairro` varchar(50) DEFAULT NULL,\n"
    "  `endereco` varchar(60) DEFAULT NULL,\n"
    "  `numeroCli` varchar(10) DEFAULT NULL,\n";

const char* const kItensInicio =
    "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
    "  `numPedido` int(11) DEFAULT NULL,\n"
    "  `codItem` int(11) DEFAULT NULL,\n"
    "  `descricao` varchar(100) DEFAULT NULL,\n"
    "  `un` varchar(2) DEFAULT NULL,\n"
    "  `quantidade` int(11) DEFAULT NULL,\n";

const char* const kItensFim =
    "  `valor` double DEFAULT NULL,\n"
    "  `data` varchar(12) DEFAULT NULL,\n"
    "  `subTotal` double DEFAULT NULL,\n"
    "  `identificacao` varchar(40) DEFAULT NULL,\n"
    "  `dataInsert` date DEFAULT NULL,\n"
    "  PRIMARY KEY (`id`),\n"
    "  KEY `idx_pedido` (`numPedido`,`identificacao`)";

std::string colunasPedidos(bool atual) {
    std::string c = kPedidosInicio;
    if (atual) c += kPedidosRetorno;
    c += "  `dataInsert` date DEFAULT NULL,\n";
    if (atual) c += kPedidosEndereco;
    c += "  PRIMARY KEY (`id`)";
    return c;
}

std::string colunasItens(bool atual) {
    std::string c = kItensInicio;
    if (atual) c += "  `quantidade_f` double DEFAULT NULL,\n";
    return c + kItensFim;
}

const char* const kFormas =
    "  `forma` varchar(40) DEFAULT NULL,\n"
    "  `vezes` int(11) DEFAULT 1";

const char* const kItensTemp =
    "  `id` int(11) NOT NULL AUTO_INCREMENT,\n"
    "  `codItem` int(11) DEFAULT NULL,\n"
    "  `descricao` varchar(100) DEFAULT '',\n"
    "  `un` char(2) DEFAULT NULL,\n"
    "  `quantidade` int(11) DEFAULT NULL,\n"
    "  `valor` double DEFAULT 0,\n"
    "  `subTotal` double DEFAULT 0,\n"
    "  `cnpj` varchar(40) DEFAULT '',\n"
    "  `dataInsert` date DEFAULT NULL,\n"
    "  PRIMARY KEY (`id`)";

std::string empresaCnpj(const std::string& pCnpj) { return std::to_string(gEmpresaAtual.load()) + " - CNPJ: " + pCnpj; }

void logErro(const std::string& linha, const std::string& mensagem) {
    logOrdensData(linha);
    logOrdensData(" MSG_ERRO: " + mensagem);
}

// The first server message of the latest script, or a generic text.
std::string mensagemScript(const TConexao& con) {
    const ResultadoScript& r = con.ultimoScript();
    if (!r.mensagens.empty()) return r.mensagens.front();
    if (!r.dividido) return "O script não pôde ser dividido em comandos";
    return con.Msg();
}

// Runs a script on a connection of the call; failures are logged (monitor) and not reported.
void rodarScriptIgnorando(const std::string& pCnpj, TConexao* pCon, const std::string& script, const char* oQue) {
    try {
        ConexaoDaChamada con(pCon);
        con->setCnpj(pCnpj);
        con->Conectar();
        if (!con->ExeSQLScript(script))
            logErro(std::string(" ERRO: Criando ") + oQue + " da empresa " + empresaCnpj(pCnpj), mensagemScript(*con));
    } catch (const std::exception& e) {
        logErro(std::string(" ERRO: Criando ") + oQue + " da empresa " + empresaCnpj(pCnpj), e.what());
    }
}

}  // namespace

std::string scriptTabelas(std::string_view p) {
    return criar(p, "pedidos", colunasPedidos(true)) + criar(p, "itens", colunasItens(true)) +
           criarTabelaCatalogo(p, "produtos") + criarTabelaCatalogo(p, "clientes") + criar(p, "formas", kFormas) +
           criar(p, "itensTemp", kItensTemp) + criarTabelaCatalogo(p, "usuarios");
}

std::string scriptTabelasBalcao(std::string_view p) {
    return criar(p, "pedidos", colunasPedidos(false)) + criar(p, "itens", colunasItens(false));
}

std::string scriptProcedures(std::string_view p) {
    const std::string pedidos = nomeSite(p, "pedidos");
    return "DELIMITER $$\n"
           "CREATE PROCEDURE " +
           nomeSite("delete" + std::string(p), "pedidos_sem_itens") +
           "()\n"
           "  DELETE FROM " +
           pedidos + " WHERE numero IN (SELECT c.numero FROM (SELECT DISTINCT p.numero FROM " + pedidos +
           " AS p LEFT JOIN " + nomeSite(p, "itens") +
           " AS i ON p.numero = i.numPedido WHERE i.numPedido IS NULL) AS c)$$\n"
           "DELIMITER ;\n";
}

std::string scriptTriggers(std::string_view p) {
    std::string s;
    for (auto [tabela, gatilho] : {std::pair{"itens", "_TG_itens"}, std::pair{"pedidos", "_TG_Pedidos"}}) {
        const std::string nome = nomeSite(p, gatilho);
        s += "DROP TRIGGER IF EXISTS " + nome +
             ";\n"
             "DELIMITER //\n"
             "CREATE TRIGGER " +
             nome + " BEFORE INSERT ON " + nomeSite(p, tabela) +
             " FOR EACH ROW\n"
             "BEGIN\n"
             "  SET new.dataInsert = now();\n"
             "END//\n"
             "DELIMITER ;\n";
    }
    return s;
}

bool criarTabelas(const std::string& pCnpj, TConexao* pCon) {
    if (!aceitarPrefixo(pCnpj)) return false;
    const bool monitor = registraLog();
    const std::string script = monitor ? scriptTabelas(pCnpj) : scriptTabelasBalcao(pCnpj);
    logOrdens(script);
    const std::string empresa = empresaCnpj(pCnpj);
    bool ok = false;
    try {
        logOrdensData(" Criando tabelas da empresa " + empresa);
        ConexaoDaChamada con(pCon);
        con->setCnpj(pCnpj);
        if (!con->Conectar()) return false;  // the order desk: no log line
        if (con->ExeSQLScript(script)) {
            ok = true;
        } else {
            logErro(" ERRO: Criando tabelas da empresa " + empresa, mensagemScript(*con));
        }
    } catch (const std::exception& e) {
        logErro(" ERRO: Criando tabelas da empresa " + empresa, e.what());
        return false;
    }
    if (ok) {
        criarProcedures(pCnpj, nullptr);
        criarTriggers(pCnpj, nullptr);
    }
    return ok;
}

void criarProcedures(const std::string& pCnpj, TConexao* pCon) {
    if (!aceitarPrefixo(pCnpj)) return;
    // An existing procedure makes this script fail: expected on every run after the first, not logged.
    try {
        ConexaoDaChamada con(pCon);
        con->setCnpj(pCnpj);
        con->Conectar();
        con->ExeSQLScript(scriptProcedures(pCnpj));
    } catch (const std::exception& e) {
        logErro(" ERRO: Criando procedures da empresa " + empresaCnpj(pCnpj), e.what());
    }
}

void criarTriggers(const std::string& pCnpj, TConexao* pCon) {
    if (!aceitarPrefixo(pCnpj)) return;
    rodarScriptIgnorando(pCnpj, pCon, scriptTriggers(pCnpj), "triggers");
}

namespace {

struct Verificacao {
    const char* tabela;                // suffix
    std::vector<const char*> colunas;  // any of them found; empty for the table check
    std::string mudanca;               // the change when nothing is found
};

// What the server's catalogue says of the company's tables, asked once: every column of each table (its
// type and text width, in table order) and the columns that lead an index.
struct CatalogoEmpresa {
    struct Tabela {
        std::vector<ColunaSite> colunas;
        std::set<std::string> inicioDeIndice;  // lower case
    };
    std::map<std::string, Tabela> tabelas;  // by suffix

    const Tabela* tabela(const std::string& sufixo) const {
        auto it = tabelas.find(sufixo);
        return it == tabelas.end() ? nullptr : &it->second;
    }
    bool temColuna(const std::string& sufixo, std::string_view nome) const {
        if (const Tabela* t = tabela(sufixo))
            for (const ColunaSite& c : t->colunas)
                if (iequals(c.nome, nome)) return true;
        return false;
    }
    bool indiceComeca(const std::string& sufixo, std::string_view coluna) const {
        const Tabela* t = tabela(sufixo);
        return t && t->inicioDeIndice.count(lower(coluna)) > 0;
    }
};

const char* const kTabelasVerificadas[] = {"pedidos", "itens", "notas", "produtos", "clientes", "usuarios"};

// One query of the catalogue for every check, about the connection's own database only: a table of the
// same name in another database of the server must not hide a missing column. Names are the company's
// prefix (letters and digits, aceitarPrefixo) and fixed suffixes.
std::string sqlCatalogoEmpresa(const std::string& pCnpj) {
    std::string nomes;
    for (const char* t : kTabelasVerificadas) nomes += (nomes.empty() ? "'" : ",'") + nomeCatalogo(pCnpj, t) + "'";
    return "select 'c', table_name, column_name, lower(data_type), character_maximum_length, ordinal_position"
           " from information_schema.columns where table_schema = database() and table_name in (" +
           nomes +
           ") union all select 'i', table_name, column_name, null, null, 0 from information_schema.statistics"
           " where table_schema = database() and table_name in (" +
           nomes + ") and seq_in_index = 1 order by 1, 2, 6";
}

CatalogoEmpresa lerCatalogoEmpresa(TConexao& con, const std::string& pCnpj) {
    DataSet ds;
    if (!con.ExeSQLProvider(sqlCatalogoEmpresa(pCnpj), ds)) throw Erro(con.Msg());
    CatalogoEmpresa r;
    ds.abrir();
    for (ds.primeiro(); !ds.eof(); ds.proximo()) {
        if (ds.nulo(1) || ds.nulo(2)) continue;
        const std::string nomeTabela = ds.texto(1);
        const char* sufixo = nullptr;
        for (const char* t : kTabelasVerificadas)
            if (iequals(nomeTabela, nomeCatalogo(pCnpj, t))) sufixo = t;
        if (!sufixo) continue;
        CatalogoEmpresa::Tabela& t = r.tabelas[sufixo];
        if (ds.texto(0) == "i") {
            t.inicioDeIndice.insert(lower(ds.texto(2)));
            continue;
        }
        ColunaSite c{ds.texto(2), ds.nulo(3) ? std::string() : lower(ds.texto(3)), std::nullopt};
        if (!ds.nulo(4)) c.largura = std::stoll(ds.texto(4));
        t.colunas.push_back(std::move(c));
    }
    return r;
}

// Whether a refused change of the catalogue is new to this process: an account without ALTER would
// otherwise log the same refusals at every import.
bool primeiraRecusa(const std::string& chave) {
    static std::mutex mutex;
    static std::set<std::string> vistas;
    std::lock_guard lock(mutex);
    return vistas.insert(chave).second;
}

// The items read joins each order to its items by number and route: without an index on them the server
// compares every order read with every item ever stored (block nested loops): the time grows with their
// product, a minute and more for a few thousand orders. Older tables get it here; a refused one is logged once and the read stays correct, only slower.
void verificarIndiceItens(TConexao& con, const CatalogoEmpresa& cat, const std::string& pCnpj,
                          const std::string& empresa) {
    // No items table (the table creation makes it whole), or an index that begins with the order number.
    if (!cat.temColuna("itens", "numPedido") || cat.indiceComeca("itens", "numPedido")) return;
    const std::string sql =
        "ALTER TABLE " + nomeSite(pCnpj, "itens") + " ADD INDEX `idx_pedido` (`numPedido`,`identificacao`);";
    if (!con.ExeSQLScript(sql) && primeiraRecusa(sql + "\n" + mensagemScript(con)))
        logErro(" ERRO: Atualizando a tabela " + nomeCatalogo(pCnpj, "itens") + " da empresa " + empresa,
                mensagemScript(con));
}

// The catalogue tables brought up to their layout: missing columns, text columns narrower than their ERP
// fields, float money columns, the index on codigo. A refused change is logged (once); the sync then writes around it.
void verificarCatalogo(TConexao& con, const CatalogoEmpresa& cat, const std::string& pCnpj,
                       const std::string& empresa) {
    for (const char* sufixo : {"produtos", "clientes", "usuarios"}) {
        const CatalogoEmpresa::Tabela* t = cat.tabela(sufixo);
        if (!t) continue;  // no table: the table creation makes it whole
        for (const AjusteCatalogo& a : ajustesCatalogo(pCnpj, sufixo, t->colunas, cat.indiceComeca(sufixo, "codigo")))
            if (!con.ExeSQLScript(a.sql + ";") && primeiraRecusa(a.sql + "\n" + mensagemScript(con)))
                logErro(" ERRO: Atualizando a tabela " + nomeCatalogo(pCnpj, sufixo) + " da empresa " + empresa,
                        mensagemScript(con));
    }
}

}  // namespace

bool verificarTabelas(const std::string& pCnpj, TConexao* pCon) {
    const std::string empresa = empresaCnpj(pCnpj);
    logOrdensData(" Verificando/criando tabelas da empresa " + empresa);
    if (!aceitarPrefixo(pCnpj)) return false;
    const std::string pedidos = nomeSite(pCnpj, "pedidos");
    const std::vector<Verificacao> verificacoes = {
        {"pedidos",
         {"valorRetorno", "obsRetorno", "statusTrivo"},
         "ALTER TABLE " + pedidos +
             " ADD COLUMN `valorRetorno` double DEFAULT NULL, ADD COLUMN `obsRetorno` varchar(50) DEFAULT NULL,"
             " ADD COLUMN `statusTrivo` int(11) DEFAULT 0;"},
        {"pedidos",
         {"stnf"},
         "ALTER TABLE " + pedidos +
             " ADD COLUMN `stnf` char(1) DEFAULT '', ADD COLUMN `mensagem_nf` varchar(100) DEFAULT '',"
             " ADD COLUMN `standroid` char(1) DEFAULT 'N', ADD COLUMN `sttrivo` char(1) DEFAULT 'N';"},
        {"pedidos",
         {"endereco"},
         "ALTER TABLE " + pedidos +
             " ADD COLUMN `contato` varchar(40), ADD COLUMN `cep` varchar(20), ADD COLUMN `uf` char(2),"
             " ADD COLUMN `cidade` varchar(50), ADD COLUMN `bairro` varchar(50), ADD COLUMN `endereco` varchar(60),"
             " ADD COLUMN `numeroCli` varchar(10);"},
        {"notas",
         {},
         "CREATE TABLE " + nomeSite(pCnpj, "notas") +
             " (\n  `id` int NOT NULL AUTO_INCREMENT,\n  `dadosNota` MEDIUMBLOB,\n  `numPedido` int,\n"
             "  `rota` varchar(40),\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1;"},
        {"pedidos", {"geraNota"}, "ALTER TABLE " + pedidos + " ADD COLUMN `geraNota` char(1) DEFAULT 'N';"},
        {"itens", {"quantidade_f"}, "ALTER TABLE " + nomeSite(pCnpj, "itens") + " ADD COLUMN `quantidade_f` double;"},
    };

    bool algumaFeita = false;
    try {
        ConexaoDaChamada con(pCon);
        con->setCnpj(pCnpj);
        if (!con->Conectar()) return false;
        // Every check reads the one answer of the catalogue; the changes below do not touch what a later
        // check looks at (the invoice table made by check 4 has its MEDIUMBLOB already).
        const CatalogoEmpresa cat = lerCatalogoEmpresa(*con, pCnpj);
        for (const Verificacao& v : verificacoes) {
            bool achou = false;
            if (v.colunas.empty()) {
                achou = cat.tabela(v.tabela) != nullptr;
            } else {
                for (const char* c : v.colunas) achou = achou || cat.temColuna(v.tabela, c);
            }
            if (achou) {
                algumaFeita = true;
            } else if (con->ExeSQLScript(v.mudanca)) {
                algumaFeita = true;
            } else {
                logErro(" ERRO: Atualizando a tabela " + nomeCatalogo(pCnpj, v.tabela) + " da empresa " + empresa,
                        mensagemScript(*con));
            }
        }
        // An invoice document is often larger than a BLOB's 64 KiB, which a server would refuse or cut:
        // a table made with BLOB gets MEDIUMBLOB (16 MiB), the same family for every reader.
        if (const CatalogoEmpresa::Tabela* notas = cat.tabela("notas")) {
            bool blobPequeno = false;
            for (const ColunaSite& c : notas->colunas)
                blobPequeno =
                    blobPequeno || (iequals(c.nome, "dadosNota") && (c.tipo == "blob" || c.tipo == "tinyblob"));
            if (blobPequeno &&
                !con->ExeSQLScript("ALTER TABLE " + nomeSite(pCnpj, "notas") + " MODIFY `dadosNota` MEDIUMBLOB;"))
                logErro(" ERRO: Atualizando a tabela " + nomeCatalogo(pCnpj, "notas") + " da empresa " + empresa,
                        mensagemScript(*con));
        }
        verificarCatalogo(*con, cat, pCnpj, empresa);
        verificarIndiceItens(*con, cat, pCnpj, empresa);
    } catch (const std::exception& e) {
        logErro(" ERRO: Verificando/criando tabelas da empresa " + empresa, e.what());
    }
    return algumaFeita;
}

}  // namespace zarn
