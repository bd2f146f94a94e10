/*
 * Fetches a company's published SQLite database, checks it as untrusted input and turns it into
 * in-memory datasets. baixarBaseDados drives the path: HEAD, GET into a new file, then ler, which
 * goes through abrirCatalogo and verificarCatalogo to consultaParaDataSet, and publication over
 * the local copy last. The caller's CatalogoBase is shared by the attempts on the new and the
 * earlier file, so ler leaves it either filled or emptied, not half read. Refusals and
 * interruptions fall back on the earlier copy, while an absent or failed file deletes it.
 */
#include "BaseDadosSite.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "db/SqliteDb.h"
#include "db/SqliteNaoConfiavel.h"
#include "net/HttpClient.h"

namespace zarn {

namespace fs = std::filesystem;

// The sort uses the alias, so rows are ordered by the description already cut to 40 characters. A
// column added here must also join the list in verificarCatalogo.
const char* const kSqlProdutosBase =
    "select codigo, referencia, substr(descricao,1,40) as descricao, valor,\n"
    "valor_1,valor_2,valor_3,valor_4,valor_5\n"
    "from produtos\n"
    "order by descricao";
const char* const kSqlClientesBase =
    "select codigo, razao, nome\n"
    "from clientes\n"
    "order by razao";
// Rearranges a yyyymmdd text by position: 20240315 gives 15, 03 and 2024, joined as 15/03/2024.
// abrirCatalogo reads the result by the alias dataarq.
const char* const kSqlDataBase =
    "select\n"
    "substr(data_db,7,2)||'/'||\n"
    "substr(data_db,5,2)||'/'||\n"
    "substr(data_db,1,4)\n"
    "as dataarq\n"
    "from parametros";

std::string urlBaseDados(std::string_view urlSite, std::string_view cnpj) {
    // Every trailing slash goes, so a base ending in two of them still joins the path with exactly
    // one.
    std::string base(urlSite);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/ftpclientes/" + std::string(cnpj) + "/retaguarda.db";
}

fs::path arquivoLocalBaseDados(const fs::path& pasta, std::string_view cnpj) {
    return pasta / ("retaguarda" + std::string(cnpj) + ".db");
}

void consultaParaDataSet(SqliteDb& db, std::string_view sql, DataSet& destino) {
    SqliteStmt st = db.preparar(sql);
    const int n = st.colunas();
    // SQLite types values, not columns, so each column's type is worked out from its rows; visto
    // marks the columns that have had a non-null value, and until then the Inteiro here means
    // nothing.
    std::vector<TipoCampo> tipos(n, TipoCampo::Inteiro);
    std::vector<bool> visto(n, false);
    std::vector<DataSet::Linha> linhas;
    while (st.passo()) {
        auto& l = linhas.emplace_back(n);
        for (int c = 0; c < n; ++c) {
            const SqliteStmt::Classe t = st.tipo(c);
            // A null leaves the cell as constructed and has no say in the column's type.
            if (t == SqliteStmt::Classe::Nulo) continue;
            l[c] = st.texto(c);
            TipoCampo tc = t == SqliteStmt::Classe::Inteiro ? TipoCampo::Inteiro
                           : t == SqliteStmt::Classe::Real  ? TipoCampo::Real
                                                            : TipoCampo::Texto;
            // The first value sets the type and later ones can only widen it: 10 then 2.5 makes
            // the column Real, and a text after that makes it Texto for good. Blobs count as
            // Texto.
            if (!visto[c])
                tipos[c] = tc;
            else if (tipos[c] != tc)
                tipos[c] =
                    (tipos[c] != TipoCampo::Texto && tc != TipoCampo::Texto) ? TipoCampo::Real : TipoCampo::Texto;
            visto[c] = true;
        }
    }
    std::vector<DefCampo> campos;
    // A column without a single non-null value, as in an empty table, is declared Texto.
    for (int c = 0; c < n; ++c) campos.push_back({st.nomeColuna(c), visto[c] ? tipos[c] : TipoCampo::Texto, 0, 0});
    destino.carregar(std::move(campos), std::move(linhas));  // the rows as read, without a copy
}

SqliteDb verificarCatalogo(const fs::path& arquivo) {
    SqliteDb db;
    try {
        // The connection that passed the checks is the one returned, so the queries run on it
        // without opening the file again.
        db = abrirNaoConfiavel(arquivo);
        exigirTabela(
            db, "produtos",
            {"codigo", "referencia", "descricao", "valor", "valor_1", "valor_2", "valor_3", "valor_4", "valor_5"});
        exigirTabela(db, "clientes", {"codigo", "razao", "nome"});
        exigirTabela(db, "parametros", {"data_db"});
        exigirEsquemaSimples(db);
    } catch (const ErroNaoConfiavel& e) {
        // Keeps the damaged flag, which ler later uses to tell Corrompido from Recusado. Other
        // exception types pass through unchanged.
        throw ErroCatalogo(e.frase("arquivo baixado"), e.danificado());
    }
    return db;
}

// Fills the datasets one after the other, so an exception midway leaves `catalogo` partly loaded;
// ler clears it in that case.
void abrirCatalogo(const fs::path& arquivo, CatalogoBase& catalogo) {
    SqliteDb db = verificarCatalogo(arquivo);
    consultaParaDataSet(db, kSqlProdutosBase, catalogo.produtos);
    consultaParaDataSet(db, kSqlClientesBase, catalogo.clientes);
    DataSet data;
    consultaParaDataSet(db, kSqlDataBase, data);
    // A parametros table without rows is accepted and gives an empty date.
    catalogo.dataArq = data.quantidade() > 0 ? data.texto("dataarq") : std::string();
}

namespace {

void esvaziar(CatalogoBase& catalogo) {
    catalogo.produtos.limparTudo();
    catalogo.clientes.limparTudo();
    catalogo.dataArq.clear();
}

// Reads `arquivo` into `catalogo`; the refusal, if any, in `d`.
bool ler(const fs::path& arquivo, CatalogoBase& catalogo, Download& d) {
    try {
        abrirCatalogo(arquivo, catalogo);
        return true;
    } catch (const ErroCatalogo& e) {
        // ErroCatalogo derives from std::exception, so this handler has to come before the general
        // one, which would report every refusal as Corrompido.
        d.resultado = e.danificado() ? ResultadoDownload::Corrompido : ResultadoDownload::Recusado;
        d.motivo = e.what();
    } catch (const std::exception& e) {
        d.resultado = ResultadoDownload::Corrompido;
        d.motivo = "O arquivo baixado não pôde ser lido (" + std::string(e.what()) + ").";
    }
    // The products may already be loaded when a later query fails, so everything is dropped.
    esvaziar(catalogo);
    return false;
}

// A request that one of our own rules ended (a size or time limit, a redirect off https).
bool interrompido(const RespostaHttp& r) { return r.tamanhoExcedido || r.tempoEsgotado || r.redirecionamentoRecusado; }

// Why, for the user.
std::string motivoInterrupcao(const RespostaHttp& r, const HttpClient& http) {
    // Rounds up to whole seconds: 1500 ms reads as 2 s, and 1 ms as 1 s instead of 0 s.
    auto segundos = [](long ms) { return std::to_string((ms + 999) / 1000) + " s"; };
    if (r.tamanhoExcedido)
        return "O arquivo de dados do site passa do limite de " + std::to_string(http.tamanhoMaximo() / (1024 * 1024)) +
               " MB (tamanhoMaxBase em config.ini).";
    if (r.redirecionamentoRecusado)
        return "O endereço https do site redirecionou para " + r.destinoRecusado +
               ", sem TLS: o redirecionamento foi recusado.";
    switch (r.limiteTempo) {
    case LimiteTempo::Conexao:
        return "O servidor de dados não respondeu dentro do limite de conexão (tempoConexao = " +
               segundos(http.limites().conexaoMs) + ").";
    case LimiteTempo::Total:
        return "A transferência não terminou dentro do limite de tempo total (tempoTotal = " +
               segundos(http.limites().totalMs) + ").";
    default:
        return "O servidor de dados parou de enviar, ou enviou menos de 1 KB/s, por mais que o limite tempoOcioso = " +
               segundos(http.limites().ociosoMs) + ".";
    }
}

}  // namespace

Download baixarBaseDados(HttpClient& http, const std::string& url, const fs::path& local, CatalogoBase& catalogo,
                         const std::function<void()>& inicioTransferencia) {
    std::error_code ec;
    Download d;
    // Ends the download for a file the server could not give or that could not be stored. A failed
    // removal is ignored, as `ec` is not looked at.
    auto semArquivo = [&](ResultadoDownload r) {
        fs::remove(local, ec);  // nothing is published: the earlier copy is out of date
        d.resultado = r;
        return d;
    };
    // The copy downloaded before, if it still reads, stays in use.
    auto lerAnterior = [&] {
        if (!fs::exists(local, ec)) return;
        // The earlier copy reports into its own Download, so failing to read it does not overwrite
        // the result and reason already set in `d`.
        Download anterior;
        d.copiaAnterior = ler(local, catalogo, anterior);
    };
    auto parou = [&](const RespostaHttp& r) {
        d.resultado = ResultadoDownload::Interrompido;
        d.motivo = motivoInterrupcao(r, http);
        lerAnterior();
        return d;
    };
    RespostaHttp cabeca = http.head(url);
    // Tested before the status checks, because those delete the earlier copy and an interrupted
    // request must keep it.
    if (interrompido(cabeca)) return parou(cabeca);
    if (cabeca.naoEncontrado()) return semArquivo(ResultadoDownload::NaoEncontrado);
    if (!cabeca.ok()) return semArquivo(ResultadoDownload::Falhou);
    if (cabeca.tamanho <= 0) return semArquivo(ResultadoDownload::SemConteudo);

    // Called only once HEAD has reported a positive length; an empty function is skipped, since
    // calling it would throw.
    if (inicioTransferencia) inicioTransferencia();
    // Streamed into a new file beside the local copy, which it replaces once it has passed the checks; a
    // file that does not is removed with the object.
    std::optional<ArquivoNovo> novo;
    try {
        novo.emplace(local);
    } catch (const std::exception&) {
        return semArquivo(ResultadoDownload::Falhou);
    }
    RespostaHttp r = http.getArquivo(url, *novo);
    if (interrompido(r)) {
        // Drops the partial file before the earlier copy is read.
        novo.reset();
        return parou(r);
    }
    if (r.naoEncontrado()) return semArquivo(ResultadoDownload::NaoEncontrado);
    if (!r.ok()) return semArquivo(ResultadoDownload::Falhou);
    try {
        // The file must be closed before ler opens it by its path.
        novo->fechar();
    } catch (const std::exception&) {
        return semArquivo(ResultadoDownload::Falhou);
    }
    // Reads the new file under its temporary path, so `local` is still the earlier copy if it is
    // refused. The SQLite connection is closed by the time ler returns, ahead of publicar.
    if (ler(novo->caminho(), catalogo, d)) {
        try {
            novo->publicar();
        } catch (const std::exception&) {
            // The new rows are already in memory, but the file behind them could not be put in
            // place, so the catalogue is emptied to match the failure.
            esvaziar(catalogo);
            return semArquivo(ResultadoDownload::Falhou);
        }
        d.resultado = ResultadoDownload::Aberto;
        return d;
    }
    // `d` already holds the refusal from ler; lerAnterior adds only whether the earlier copy was
    // read.
    novo.reset();
    lerAnterior();  // refused
    return d;
}

}  // namespace zarn
