// What the three catalogue modules share: the local connection on the mobile database, the site
// connection, the per-table decision (full load, or updates and inserts above the site's greatest code)
// and the operations behind it, with their error reports in sai.txt and log.txt. Each module describes
// its table (its statements; their columns, bindings and text treatments are the site table's columns in
// SiteCatalogo.h) and names its own entry and operations.
#pragma once
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/ArrayExec.h"
#include "db/SqliteDb.h"
#include "orders/SiteCatalogo.h"
#include "sync/RegistrosIguais.h"

namespace zarn {

class ConexaoSync;

// A statement with ":nome" parameters turned into '?' markers, and the names in marker order.
struct ComandoNomeado {
    std::string sql;
    std::vector<std::string> nomes;
};
ComandoNomeado converterParametros(std::string_view texto);

class TSincronizacaoTabela {
public:
    // The company of the run: its export folder, its CNPJ (the site tables' prefix) and its number.
    TSincronizacaoTabela(std::filesystem::path pasta, std::string cnpj, int pIDEmp);
    virtual ~TSincronizacaoTabela();

    // How many operation failures have been reported so far, by every module (the sync worker compares
    // the count before and after its steps).
    static int falhasReportadas();
    // How many rows the site has refused so far, by every module (each is logged with its code).
    static std::uint64_t linhasRecusadas();

    bool makeConSqlite(const std::string& sufixo = "");
    bool makeConMysql();
    bool VerificaBaseSiteVazia();
    bool gerarSqlInicialInsertSite();
    void makeEditSemOld(std::int64_t last);
    void makeEditComOld();
    void makeInsertMaiorQueSite(std::int64_t last);
    // The shared decision; never raises for a failed operation (each reports its own).
    void sincronizar();
    // Brings the site table up to its layout before the writes: missing columns added, text columns
    // narrower than their ERP fields widened, an index on codigo (so that each update of a row finds it
    // without reading the whole table). A change the account may not make is a warning, logged once: a
    // column that stays missing is not written, a value wider than its column is cut to it.
    void conservarTabelaSite();
    // The index part of it; true when the index is there.
    bool criarIndiceCodigo();
    // Every local row sent again, without the old copy: the way out when the comparison with it fails
    // (products: the site table emptied and loaded in full; the others: every row up to the site's
    // greatest code updated, the rest inserted).
    virtual void recargaCompleta();
    // The latest comparison with the old copy could not be made (reported as a warning).
    bool comparacaoFalhou() const { return comparacaoFalhou_; }
    // Closes and releases both connections.
    void fechar();
    // Begins the comparison's walk of both files (RegistrosIguais.h) on this module's local connection, on
    // a thread of its own, so that it runs while the site answers the first question; the next comparison
    // goes on from it. Only when retaguarda.db and the old copy exist. Nothing is reported from there: a
    // walk that could not be made is made again where the comparison begins, which reports what fails.
    void adiantarComparacao();
    // Releases the site connection only: a walk begun ahead goes on.
    void liberarSite();
    // The site state of `outro`, a module of the same company whose sync follows this one's, asked in the
    // same exchange as this module's (its first question, VerificaBaseSiteVazia): the first question of
    // `outro` then takes that answer instead of asking, as long as the run's site connection that gave it
    // is the one it is given (no failure reported since); otherwise it asks as always. `outro` outlives
    // that first question.
    void perguntarEstadoJunto(TSincronizacaoTabela& outro) { junto_.push_back(&outro); }

    const std::filesystem::path& pasta() const { return pasta_; }
    std::filesystem::path arquivoOld() const { return pasta_ / "retaguarda.db.old"; }
    // The codes of rows the site refused to insert, kept between runs beside the old copy, one line
    // "<table> <code>" each: such a row may stand at or below the site's greatest code, where no later
    // insert reaches it and an update finds nothing to change. Only this sync writes it.
    std::filesystem::path arquivoRecusados() const { return pasta_ / "retaguarda.db.recusados"; }
    // The rows of this table's codes kept there, inserted from the mobile database where the site still
    // lacks them (one site query and one local query per batch of codes). The codes that got in, that the
    // site holds, or that left the mobile database are forgotten; a row refused again stays kept.
    void reenviarRecusados();
    std::string tabelaSite() const;  // the quoted site table name

protected:
    enum class Escrita { Carga, Incremental };

    // --- What a module says about its table -----------------------------------------------------------
    virtual std::string tabelaLocal() const = 0;  // "produtos"
    virtual std::string nomeGetLast() const = 0;  // "getLastProdutoSite"
    virtual std::string sqlGetLast() const = 0;
    // The same greatest code as one aggregate over the table ("max(...)"), so that the site's state query
    // reads the table once for its row count and its greatest code together.
    virtual std::string maiorCodigoAgregado() const = 0;
    virtual std::string selectCarga() const = 0;
    virtual std::string selectSemOld(std::int64_t last) const = 0;
    virtual std::string selectMaiorQue(std::int64_t last) const = 0;
    // selectMaiorQue(last) selects the rows whose cast(codigo as int) is above last, and only them: the codes
    // the comparison's walk read of the mobile database then tell when it selects none.
    virtual bool maiorQuePeloInteiro() const { return false; }
    // The comparison with the old copy; restricted: to the candidate rows (consultaComparacao).
    virtual std::string selectComparacao(bool restrita) const = 0;
    virtual std::string insertCarga() const = 0;
    virtual std::string insertIncremental() const = 0;
    virtual std::string update() const = 0;

    // The greatest code on the site; 0 when none or on error.
    std::int64_t getLastSite();
    // Runs the local query and sends its rows through one array execution of `comando`; the rows sent.
    // Each row the site refuses is logged under `operacao` with its code and counted; the others are
    // written. A text wider than its site column is cut to it, with a log line.
    std::uint64_t escreverArray(std::string_view operacao, std::string_view consulta, std::string_view comando,
                                Escrita escrita);
    std::string attachOld() const;
    // "insert into T (c1, ...) values (:c1, ...)" and "update T set c1 = :c1, ... where codigo = :_codigo"
    // over the columns the statement carries, leaving out the ones the site table lacks (never codigo).
    std::string insertPadrao(ComandoSync comando) const;
    std::string updatePadrao() const;

    // Reports: name + "() -> " + text in sai.txt ("ERRO") and "ERRO: " + the same in the log.
    void reportar(std::string_view operacao, std::string_view texto) const;
    void naoConectado(std::string_view operacao) const { reportar(operacao, "Não conectado"); }
    // A warning in the log only: "AVISO: " + name + "() -> " + text.
    void avisar(std::string_view operacao, std::string_view texto) const;
    // A comparison with the old copy failed: a warning, and comparacaoFalhou() answers true.
    void falhaComparacao(std::string_view operacao, std::string_view texto);
    void inicioComparacao() { comparacaoFalhou_ = false; }
    // The old copy attached and one read transaction begun on both files, their records walked and the
    // rows that may differ written for the comparison (RegistrosIguais.h); false when the walk could not
    // be made (the comparison then reads every row). Raises ErroBanco when the files cannot be read.
    bool iniciarComparacao(CandidatosComparacao* lidos);
    // The same, made ahead of the comparison (the products' deletion check reads the codes of that walk):
    // true when it is ready, and the next makeEditComOld and sincronizar go on with this connection as it
    // is. Otherwise the connections are closed. Never raises.
    bool prepararComparacao(CandidatosComparacao& lidos);
    // The walk adiantarComparacao began, waited for: true when it is ready on the local connection, as
    // prepararComparacao leaves it, with what it read in `lidos`.
    bool tomarComparacaoAdiantada(CandidatosComparacao* lidos = nullptr);
    // Whether the site table is empty is known from this sync's question (VerificaBaseSiteVazia answers it
    // once more without asking); a delete of every row makes it so.
    void siteFicouVazio() {
        vaziaSabida_ = true;
        if (estadoSabido_) {
            estadoSabido_->ultimo = 0;
            estadoSabido_->ultimoMinimo = false;
        }
    }
    // Whether the site table has the column (true while its columns are not known), and whether it has
    // every column the statement carries.
    bool colunaNoSite(std::string_view nome) const;
    bool todasNoSite(ComandoSync comando) const;
    // Runs a statement on the site; false (and a warning under `operacao`) when it is refused.
    bool alterarSite(std::string_view operacao, const std::string& sql, std::string_view oQue);

    bool localConectado() const { return local_.aberto(); }
    bool siteConectado() const { return site_ != nullptr; }
    SqliteDb& local() { return local_; }
    ConexaoSync& site() { return *site_; }
    const std::string& cnpj() const { return cnpj_; }

private:
    std::filesystem::path pasta_;
    std::string cnpj_;
    int emp_;
    void lerColunasDoSite();
    void abrirLocal(const std::filesystem::path& arquivo);
    // iniciarComparacao's part that makes no virtual call and logs nothing (adiantarComparacao's thread
    // runs it); the reason of a walk not made in `motivo`.
    bool comecarComparacao(const std::string& tabela, CandidatosComparacao* lidos, std::string& motivo);
    // Waits for the walk begun ahead, and drops what it left.
    void esperarAdiantada();
    // `codigos` (the walk's) show no code of the mobile database above `v`, for a table whose selection of
    // the rows above a code goes by their integer cast (maiorQuePeloInteiro).
    bool nenhumCodigoAcima(const std::optional<CodigosInteiros>& codigos, std::int64_t v) const;
    // The site table's state, asked in one query by the sync's first question (VerificaBaseSiteVazia):
    // its columns, whether an index leads with codigo, its row count and its greatest code; each part is
    // taken once by the step that needs it. False when the query is refused (no such table, a lost site):
    // the steps then ask their own questions, and report as they do.
    bool lerEstadoSite();
    struct EstadoSite {
        std::optional<std::vector<ColunaSite>> colunas;
        std::optional<bool> indice;
        std::optional<std::int64_t> ultimo;
        // `ultimo` is the mobile database's last code, found on the site (its rows then were not counted):
        // the site's greatest code is at least it, and stands for it only while no code of the mobile
        // database lies above it (getLastSite).
        bool ultimoMinimo = false;
    };
    struct EstadoLido {
        bool vazia = false;
        EstadoSite estado;
    };
    // The state query's text, and its rows read (nothing when they are not whole); the server's
    // max_allowed_packet they carry is told to `con`.
    std::string sqlEstadoSite() const;
    // Its part that reads the table's row count and greatest code.
    std::string sqlTotalEUltimo() const;
    // The code of the local table's last row (the greatest, as the export writes the rows in code order),
    // as a plain integer; nothing when it is not one or the file cannot be read.
    std::optional<std::int64_t> codigoFinalLocal() const;
    static std::optional<EstadoLido> lerLinhasEstado(std::vector<std::vector<std::optional<std::string>>>& r,
                                                     ConexaoSync& con);
    // The file of refused inserts: read when the table's sync begins, written again (durably) when its
    // codes change, after each batch that had a refusal and at the end of the sync.
    void lerRecusados();
    void gravarRecusados();

    SqliteDb local_;
    std::shared_ptr<ConexaoSync> site_;  // the run's shared connection, when it has one (ConexaoSync.h)
    std::optional<std::vector<ColunaSite>> colunasSite_;  // as the server's catalogue lists them
    bool comparacaoFalhou_ = false;
    bool comparacaoPreparada_ = false;
    // The integer casts of the mobile database's codes, as the comparison's walk read them on the local
    // connection (nothing when it did not settle them): makeInsertMaiorQueSite skips its query when none
    // is above the site's greatest code. Taken once; dropped when the connection closes.
    std::optional<CodigosInteiros> codigosDoBanco_;
    std::future<bool> adiantada_;
    CandidatosComparacao lidosAdiantados_;
    std::optional<bool> vaziaSabida_;
    std::optional<EstadoSite> estadoSabido_;
    std::vector<TSincronizacaoTabela*> junto_;  // asked with this module's state (perguntarEstadoJunto)
    // This module's state as another module's query read it, and the connection that read it.
    std::optional<EstadoLido> estadoAdiantado_;
    std::weak_ptr<ConexaoSync> conexaoDoAdiantado_;
    std::set<std::string> recusados_;           // this table's codes to insert again
    std::vector<std::string> outrasRecusadas_;  // the file's lines of the other tables, kept as they are
    std::set<std::string> daVezAnterior_;       // this table's codes as the file held them
    std::set<std::string> recusadosNaSync_;     // codes refused on insert by this sync
    bool recusadosLidos_ = false;               // the file was read by this sync: it may be written
    bool recusadosMudaram_ = false;             // recusados_ differs from the file
};

// The local rows left-joined to the old copy's on equal codigo, kept when a test `A.c <> A2.c` holds.
// Restricted: the same rows, in the same order, taking the local rows from temp.<kNovosCandidatos> and
// the old rows from temp.<kAntigosCandidatos> (rowids), where makeEditComOld put the rows that may differ.
inline constexpr const char* kNovosCandidatos = "zarn_novos_candidatos";
inline constexpr const char* kAntigosCandidatos = "zarn_antigos_candidatos";
std::string consultaComparacao(std::string_view tabela, std::string_view apelido,
                               const std::vector<std::string>& comparadas, bool restrita);

}  // namespace zarn
