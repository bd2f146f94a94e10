/*
 * Supplies the pieces of a table step: the target table is emptied and the DBF opened on the
 * shared export connections, rows go in by batches, and progress reaches the window on the way. A
 * batch runs from iniciar() through inserir() to concluir(), and the same object serves the next
 * one. Errors inside it are held, not thrown, until concluir() has rolled back. The date stamp
 * changes the global configuration before the window and the save see it.
 */
#include "export/ExportStep.h"

#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "dbf/DbfReader.h"
#include "export/ArquivoTrabalho.h"
#include "export/ExportContext.h"
#include "export/ExportHooks.h"
#include "services/MonitorServices.h"

namespace zarn {

namespace {
constexpr auto kIntervaloJanela = std::chrono::milliseconds(50);
// How often the committed batches are sent on their way to the disk (adiantarGravacao).
constexpr auto kIntervaloGravacao = std::chrono::milliseconds(50);
}  // namespace

void registrarErroPasso(std::string_view linhaData, std::string_view comando, const std::exception& e) {
    gravarLogData(linhaData);
    if (!comando.empty()) gravarLog("Comando: " + std::string(comando));
    gravarLog(descreverErro(e));
}

void resetarTabela(SqliteDb& db, std::string_view tabela) {
    db.executar("delete from " + std::string(tabela));
    // SQLite keeps each table's last AUTOINCREMENT number here; without the row, numbering starts
    // at 1 again.
    db.executar("delete from sqlite_sequence where name=" + sqlTexto(tabela));
}

std::unique_ptr<DbfReader> resetarEAbrir(std::string_view tabela, std::string_view dbf, std::string_view linhaErro) {
    ConexoesExportacao& cx = conexoesExportacao();
    try {
        resetarTabela(cx.banco, tabela);
        return std::make_unique<DbfReader>(cx.pastaDbf, dbf, gConfig.codepageDbf);
    } catch (const std::exception& e) {
        registrarErroPasso(linhaErro, "delete sequence", e);
        throw Erro(e.what());
    }
}

ProgressoLeitura::ProgressoLeitura(int maximo) : maximo_(maximo), ultimo_(std::chrono::steady_clock::now()) {
    visao().progresso(true, 0, maximo_);
}

void ProgressoLeitura::avancar() {
    ++posicao_;
    // The clock is read only at every 32nd record and at the last: with maximo_ 100, at 32, 64, 96
    // and 100. The first three are shown only if 50 ms have passed since the latest update, the
    // last one regardless.
    if ((posicao_ & 31) != 0 && posicao_ != maximo_) return;
    const auto agora = std::chrono::steady_clock::now();
    if (agora - ultimo_ < kIntervaloJanela && posicao_ != maximo_) return;
    ultimo_ = agora;
    visao().progresso(true, posicao_, maximo_);
    processarMensagens();
}

void ProgressoLeitura::marquee() {
    visao().progresso(true, 0, 0);
    processarMensagens();
}

LoteInsercao::LoteInsercao(SqliteDb& db, std::string sql, bool comTransacao)
    : db_(db), sql_(std::move(sql)), comTransacao_(comTransacao), ultimaGravacao_(std::chrono::steady_clock::now()) {}

LoteInsercao::~LoteInsercao() {
    // Reached with an open batch when the caller leaves between iniciar() and concluir(), for
    // example through an error while reading a record.
    if (aberto_ && comTransacao_) db_.desfazerSeAberta();
}

void LoteInsercao::falhou(const std::exception& e) {
    // The first error is kept, so that concluir() raises the cause and not a consequence of it.
    if (!erro_) erro_.emplace(e.what());
}

void LoteInsercao::iniciar() {
    erro_.reset();
    linhas_ = 0;
    aberto_ = true;
    if (!comTransacao_) return;
    try {
        // A failed BEGIN is held like an insert's error: inserir() then skips the batch's rows
        // instead of writing them outside a transaction.
        if (!begin_) begin_.emplace(db_.preparar("BEGIN;"));
        begin_->executar();
    } catch (const std::exception& e) {
        falhou(e);
    }
}

void LoteInsercao::inserir(const std::vector<ValorSql>& valores) {
    if (erro_) return;
    try {
        if (!st_) {
            // Prepared at the first row and inside the guard, so that a statement that does not
            // compile becomes the batch's error.
            st_.emplace(db_.preparar(sql_));
            parametros_ = static_cast<std::size_t>(st_->parametros());
        }
        if (valores.size() != parametros_)
            throw ErroBanco(std::to_string(valores.size()) + " values for the " + std::to_string(parametros_) +
                            " parameters of " + sql_);
        // Texts are bound where they are: `valores` outlives this call's step, the only one that reads them,
        // since every parameter is bound again, from the next row, before any later step. The statement is
        // only ever stepped here.
        for (std::size_t i = 0; i < valores.size(); ++i) {
            const ValorSql& v = valores[i];
            // SQLite numbers parameters from 1, so valores[0] goes to parameter 1.
            const int p = static_cast<int>(i) + 1;
            switch (v.tipo) {
            case ValorSql::Tipo::Inteiro: st_->bind(p, v.inteiro); break;
            case ValorSql::Tipo::Real: st_->bind(p, v.real); break;
            case ValorSql::Tipo::Texto: st_->bindSemCopia(p, v.texto); break;
            }
        }
        st_->executar();
        ++linhas_;
    } catch (const std::exception& e) {
        falhou(e);
    }
}

void LoteInsercao::concluir() {
    aberto_ = false;
    if (!erro_ && comTransacao_) {
        try {
            if (!commit_) commit_.emplace(db_.preparar("COMMIT;"));
            commit_->executar();
        } catch (const std::exception& e) {
            falhou(e);
        }
        // The disk writes what the batches committed while the next ones are read and inserted.
        const auto agora = std::chrono::steady_clock::now();
        // With a commit every 20 ms, the first call comes at the third batch (60 ms) and the next
        // at the sixth.
        if (!erro_ && agora - ultimaGravacao_ >= kIntervaloGravacao) {
            adiantarGravacao(db_);
            ultimaGravacao_ = agora;
        }
    }
    if (erro_) {
        // A COMMIT that fails, as on a busy database, can leave its transaction open, so it is
        // rolled back too. Without transactions, the rows inserted before the error stay.
        if (comTransacao_) db_.desfazerSeAberta();
        ErroBanco e = *erro_;
        erro_.reset();
        throw e;
    }
}

void carimbarData(int empresa, std::string_view qual) {
    TRecEmp& emp = gConfig.emp(empresa);
    const std::string agora = agoraTexto();
    // Another value of `qual` changes no date, but the window is still updated and the
    // configuration saved.
    if (qual == "produtos")
        emp.produtos = agora;
    else if (qual == "clientes")
        emp.clientes = agora;
    else if (qual == "usuarios")
        emp.usuarios = agora;
    visao().datasEmpresa(empresa, &emp);
    gravarConfiguracaoExportacao(empresa);
}

void apagarDbf(const std::filesystem::path& pasta, std::string_view tabela) {
    const auto arquivo = DbfReader::localizar(pasta, tabela);
    if (arquivo.empty()) return;
    std::error_code ec;
    // remove() also returns false, without an error code, when the file has gone since it was
    // located; the line then ends at the path.
    if (!std::filesystem::remove(arquivo, ec) || ec)
        gravarLogData(" ERRO: Erro ao apagar " + arquivo.string() + (ec ? " - " + ec.message() : std::string()));
}

}  // namespace zarn
