#include "BaseDadosSite.h"

#include <fstream>
#include <optional>
#include <vector>

#include <sqlite3.h>

#include "HttpClient.h"
#include "SqliteDb.h"

namespace zarn {

namespace fs = std::filesystem;

const char* const kSqlProdutosBase =
    "select codigo, referencia, substr(descricao,1,40) as descricao, valor,\n"
    "valor_1,valor_2,valor_3,valor_4,valor_5\n"
    "from produtos\n"
    "order by descricao";
const char* const kSqlClientesBase =
    "select codigo, razao, nome\n"
    "from clientes\n"
    "order by razao";
const char* const kSqlDataBase =
    "select\n"
    "substr(data_db,7,2)||'/'||\n"
    "substr(data_db,5,2)||'/'||\n"
    "substr(data_db,1,4)\n"
    "as dataarq\n"
    "from parametros";

std::string urlBaseDados(std::string_view urlSite, std::string_view cnpj) {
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
    std::vector<TipoCampo> tipos(n, TipoCampo::Inteiro);
    std::vector<bool> visto(n, false);
    std::vector<std::vector<std::optional<std::string>>> linhas;
    while (st.passo()) {
        auto& l = linhas.emplace_back(n);
        for (int c = 0; c < n; ++c) {
            const int t = st.tipo(c);
            if (t == SQLITE_NULL) continue;
            l[c] = st.texto(c);
            TipoCampo tc = t == SQLITE_INTEGER ? TipoCampo::Inteiro : t == SQLITE_FLOAT ? TipoCampo::Real : TipoCampo::Texto;
            if (!visto[c]) tipos[c] = tc;
            else if (tipos[c] != tc)
                tipos[c] = (tipos[c] != TipoCampo::Texto && tc != TipoCampo::Texto) ? TipoCampo::Real : TipoCampo::Texto;
            visto[c] = true;
        }
    }
    std::vector<DefCampo> campos;
    for (int c = 0; c < n; ++c) campos.push_back({st.nomeColuna(c), visto[c] ? tipos[c] : TipoCampo::Texto, 0, 0});
    destino.limparTudo();
    destino.definirCampos(std::move(campos));
    destino.abrir();
    for (auto& l : linhas) {
        destino.adicionar();
        for (int c = 0; c < n; ++c) destino.definirValor(c, std::move(l[c]));
        destino.gravar();
    }
    destino.primeiro();
}

void abrirCatalogo(const fs::path& arquivo, CatalogoBase& catalogo) {
    SqliteDb db(arquivo, SqliteDb::Modo::Leitura);
    consultaParaDataSet(db, kSqlProdutosBase, catalogo.produtos);
    consultaParaDataSet(db, kSqlClientesBase, catalogo.clientes);
    DataSet data;
    consultaParaDataSet(db, kSqlDataBase, data);
    catalogo.dataArq = data.quantidade() > 0 ? data.texto("dataarq") : std::string();
}

ResultadoDownload baixarBaseDados(HttpClient& http, const std::string& url, const fs::path& local,
                                  CatalogoBase& catalogo, const std::function<void()>& inicioTransferencia) {
    std::error_code ec;
    if (fs::exists(local, ec)) fs::remove(local, ec);

    RespostaHttp cabeca = http.head(url);
    if (cabeca.naoEncontrado()) return ResultadoDownload::NaoEncontrado;
    if (!cabeca.ok()) return ResultadoDownload::Falhou;
    if (cabeca.tamanho <= 0) return ResultadoDownload::SemConteudo;

    if (inicioTransferencia) inicioTransferencia();
    RespostaHttp r = http.get(url);
    if (r.naoEncontrado()) return ResultadoDownload::NaoEncontrado;
    if (!r.ok()) return ResultadoDownload::Falhou;
    {
        std::ofstream f(local, std::ios::binary | std::ios::trunc);
        f.write(r.corpo.data(), static_cast<std::streamsize>(r.corpo.size()));
        if (!f) {
            f.close();
            fs::remove(local, ec);
            return ResultadoDownload::Falhou;
        }
    }
    if (!fs::exists(local, ec)) return ResultadoDownload::Falhou;
    try {
        abrirCatalogo(local, catalogo);
    } catch (const std::exception&) {
        catalogo.produtos.limparTudo();
        catalogo.clientes.limparTudo();
        catalogo.dataArq.clear();
        return ResultadoDownload::Corrompido;
    }
    return ResultadoDownload::Aberto;
}

}  // namespace zarn
