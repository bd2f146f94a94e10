// The order desk's catalogue viewer on a published mobile database of N products and M clients (the
// export's tables and columns, Portuguese texts with accents): (1) its load of the catalogue, the path the
// viewer takes once the file is downloaded (abrirCatalogo: the untrusted file's checks, then the three
// queries into datasets), beside (2) a bare read of the same three queries with the SQLite C API, every
// column stepped into a plain vector; then (3) its search as a user types it, a few texts on each tab
// letter by letter (the dataset's filter with the viewer's expressions), beside (4) a bare scan of the
// bare read's vectors doing the same match. Each run is a child process of its own, with its own peak
// memory; the figures are medians of 3, the ways taking turns.
//   [ZARN_BENCH_DIR=folder] bench_balcao [products] [clients]        (default 100000 30000)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BaseDadosSite.h"
#include "Buscas.h"
#include "Medida.h"
#include "db/DataSetFiltro.h"
#include "db/SqliteDb.h"
#include "dbf/ConversoesSql.h"
#include "export/ExportColumns.h"
#include "export/ExportContext.h"
#include "export/SchemaUpkeep.h"

namespace fs = std::filesystem;
using namespace zarn;

using bench::Medida;

namespace {

// ---- The catalogue ------------------------------------------------------------------------------------------

const char* const kTipos[] = {"ARROZ",
                              "FEIJÃO CARIOCA",
                              "FEIJÃO PRETO",
                              "AÇÚCAR CRISTAL",
                              "AÇÚCAR REFINADO",
                              "CAFÉ TORRADO E MOÍDO",
                              "ÓLEO DE SOJA",
                              "AZEITE DE OLIVA",
                              "MACARRÃO ESPAGUETE",
                              "FARINHA DE TRIGO",
                              "FARINHA DE MANDIOCA",
                              "FUBÁ MIMOSO",
                              "SAL REFINADO",
                              "LEITE CONDENSADO",
                              "CREME DE LEITE",
                              "MARGARINA",
                              "BISCOITO MAISENA",
                              "BISCOITO RECHEADO",
                              "SABÃO EM PÓ",
                              "SABÃO EM BARRA",
                              "DETERGENTE LÍQUIDO",
                              "ÁGUA SANITÁRIA",
                              "AMACIANTE",
                              "PAPEL HIGIÊNICO",
                              "SABONETE",
                              "CREME DENTAL",
                              "ESPONJA DE AÇO",
                              "REFRIGERANTE",
                              "ÁGUA MINERAL",
                              "SUCO DE MARACUJÁ",
                              "ACHOCOLATADO",
                              "EXTRATO DE TOMATE",
                              "MILHO VERDE",
                              "ERVILHA",
                              "SARDINHA",
                              "ATUM SÓLIDO",
                              "LINGUIÇA CALABRESA",
                              "PRESUNTO",
                              "QUEIJO MUÇARELA",
                              "IOGURTE DE MORANGO",
                              "PÃO DE FORMA",
                              "PARAFUSO SEXTAVADO",
                              "PREGO COM CABEÇA",
                              "FITA ISOLANTE",
                              "LÂMPADA LED",
                              "PILHA ALCALINA"};
const char* const kVariantes[] = {"TIPO 1",   "INTEGRAL", "TRADICIONAL", "EXTRA FORTE", "LIMÃO",   "LAVANDA",
                                  "ORIGINAL", "ZERO",     "LIGHT",       "ORGÂNICO",    "PREMIUM", "CONVENCIONAL",
                                  "AÇAÍ",     "COCO",     "MAÇÃ VERDE",  "GALVANIZADO", "BRANCO",  "SEM GLÚTEN"};
const char* const kMarcas[] = {"TIO JOÃO", "CAMIL",
                               "UNIÃO",    "PILÃO",
                               "SOYA",     "GALLO",
                               "RENATA",   "DONA BENTA",
                               "YOKI",     "CISNE",
                               "MOÇA",     "NESTLÉ",
                               "QUALY",    "MARILAN",
                               "OMO",      "YPÊ",
                               "CANDURA",  "COMFORT",
                               "NEVE",     "COLGATE",
                               "BOMBRIL",  "GUARANÁ ANTARCTICA",
                               "CRYSTAL",  "MAGUARY",
                               "TODDY",    "ELEFANTE",
                               "QUERO",    "GOMES DA COSTA",
                               "SADIA",    "PERDIGÃO",
                               "TIROLEZ",  "BATAVO",
                               "PULLMAN",  "CISER",
                               "GERDAU",   "TIGRE",
                               "OSRAM",    "DURACELL"};
const char* const kEmbalagens[] = {"1KG",     "5KG",       "500G",  "200G",      "2L",
                                   "350ML",   "900ML",     "12X1L", "FD 10X1KG", "CX 24UN",
                                   "PCT 4UN", "LATA 395G", "1/2\"", "3/8 X 2\"", "60W"};
const char* const kUnidades[] = {"UN", "CX", "KG", "PC", "FD", "LT", "DZ"};
const char* const kClasses[] = {"MERCEARIA", "BEBIDAS", "LIMPEZA", "HIGIENE", "FRIOS E LATICÍNIOS", "FERRAGENS"};
const char* const kSegmentos[] = {"ALIMENTAÇÃO", "HIGIENE E LIMPEZA", "CONSTRUÇÃO", "ELÉTRICA"};

const char* const kRamos[] = {"MERCEARIA",
                              "SUPERMERCADO",
                              "PADARIA E CONFEITARIA",
                              "AÇOUGUE",
                              "DISTRIBUIDORA",
                              "BAR E LANCHONETE",
                              "EMPÓRIO",
                              "DROGARIA",
                              "RESTAURANTE",
                              "MATERIAL DE CONSTRUÇÃO",
                              "LOJA DE CONVENIÊNCIA",
                              "HORTIFRÚTI"};
const char* const kNomes[] = {"SÃO JOÃO",
                              "BOA ESPERANÇA",
                              "CONCEIÇÃO",
                              "SANTA LUZIA",
                              "DO ZÉ",
                              "IRMÃOS ARAÚJO",
                              "PÃO DOURADO",
                              "BOM PREÇO",
                              "ESTRELA",
                              "SÃO JOSÉ",
                              "NOSSA SENHORA APARECIDA",
                              "DA PRAÇA",
                              "DO POVO",
                              "UNIÃO",
                              "PRIMAVERA",
                              "PARAÍSO",
                              "SOL NASCENTE",
                              "D'ÁVILA",
                              "SANTO ANTÔNIO",
                              "CENTRAL",
                              "JARDIM",
                              "VITÓRIA",
                              "IPÊ AMARELO"};
const char* const kSobrenomes[] = {"SILVA",     "SANTOS", "OLIVEIRA", "SOUZA",   "PEREIRA",   "LIMA",      "CARVALHO",
                                   "GONÇALVES", "ARAÚJO", "RIBEIRO",  "MARTINS", "CONCEIÇÃO", "ASSUNÇÃO",  "FALCÃO",
                                   "BRANDÃO",   "DAMIÃO", "ROMÃO",    "MOURÃO",  "SIMÕES",    "GUIMARÃES", "D'ANGELO"};
const char* const kFormas[] = {"LTDA", "ME", "EIRELI", "COMÉRCIO LTDA", "EPP", "& CIA LTDA"};
const char* const kCidades[] = {"SÃO PAULO", "GOIÂNIA", "MACEIÓ", "FLORIANÓPOLIS",        "RIBEIRÃO PRETO",
                                "JUNDIAÍ",   "CUIABÁ",  "BELÉM",  "VITÓRIA DA CONQUISTA", "SÃO LUÍS",
                                "MARÍLIA",   "ANÁPOLIS"};
const char* const kBairros[] = {"CENTRO",        "JARDIM AMÉRICA",    "VILA SÃO JOSÉ", "BELA VISTA",
                                "SANTA CECÍLIA", "JARDIM PAULISTANO", "CONSOLAÇÃO",    "SETOR OESTE"};
const char* const kPrimeiros[] = {"JOÃO",   "MARIA",     "JOSÉ",      "ANTÔNIO", "FRANCISCA", "LUÍS",
                                  "MÁRCIA", "SEBASTIÃO", "CONCEIÇÃO", "VÂNIA",   "ÉLCIO",     "ÂNGELA"};

class Gerador {
public:
    explicit Gerador(unsigned semente) : rng_(semente) {}
    template <size_t N>
    const char* de(const char* const (&lista)[N]) {
        return lista[rng_() % N];
    }
    int ate(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    double preco(double max) { return static_cast<double>(1 + rng_() % static_cast<unsigned>(max * 100)) / 100.0; }
    std::string digitos(int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng_() % 10);
        return s;
    }

private:
    std::mt19937 rng_;
};

std::string descricaoProduto(Gerador& g) {
    std::string d = std::string(g.de(kTipos)) + " " + g.de(kVariantes) + " " + g.de(kMarcas) + " " + g.de(kEmbalagens);
    return d.size() > 53 ? d.substr(0, 53) : d;
}

// A product's text column as the export writes it from prd.dbf (trailing blanks gone, a blank field "").
std::string textoProduto(const std::string& coluna, Gerador& g, const std::string& descricao) {
    if (coluna == "referencia") return g.ate(5) ? "789" + g.digitos(10) : "REF-" + g.digitos(5);
    if (coluna == "descricao") return descricao;
    if (coluna == "unidade") return g.de(kUnidades);
    if (coluna == "tipo") return "P";
    if (coluna == "status_est") return std::string(1, "ABC"[g.ate(3)]);
    if (coluna == "detalhes")
        return g.ate(2) ? std::string()
                        : descricao + ". Embalagem com " + std::to_string(1 + g.ate(24)) +
                              " unidades; validade de 12 meses. Conservar em local seco e arejado, ao abrigo da luz.";
    if (coluna == "detalhes_2") return g.ate(10) ? std::string() : "Produto sujeito à substituição tributária";
    if (coluna == "datachegada")
        return "2025" + std::string(g.ate(2) ? "0" : "1") + std::to_string(1 + g.ate(2)) + "1" +
               std::to_string(g.ate(9) + 1);
    if (coluna == "promo") return g.ate(8) ? "N" : "S";
    if (coluna == "cod_classe" || coluna == "cod_sub_classe" || coluna == "cod_segmento") return g.digitos(2);
    if (coluna == "classe" || coluna == "sub_classe") return g.de(kClasses);
    if (coluna == "segmento") return g.de(kSegmentos);
    if (coluna == "marca") return g.de(kMarcas);
    return std::string();
}

std::string textoCliente(const std::string& coluna, Gerador& g, const std::string& nome, const std::string& razao) {
    if (coluna == "nome") return nome;
    if (coluna == "razao") return razao;
    if (coluna == "cnpj") return g.digitos(14);
    if (coluna == "telefone") return "(" + g.digitos(2) + ") 3" + g.digitos(3) + "-" + g.digitos(4);
    if (coluna == "endereco")
        return "RUA " + std::string(g.de(kPrimeiros)) + " " + g.de(kSobrenomes) + ", " +
               std::to_string(1 + g.ate(3000));
    if (coluna == "bairro") return g.de(kBairros);
    if (coluna == "cidade") return g.de(kCidades);
    if (coluna == "uf") return "SP";
    if (coluna == "email") return "compras" + g.digitos(4) + "@exemplo.com.br";
    if (coluna == "liberado") return g.ate(9) ? "S" : "N";
    if (coluna == "contato") return std::string(g.de(kPrimeiros)) + " " + g.de(kSobrenomes);
    if (coluna == "data_ini_f") return "2023" + std::string(g.ate(2) ? "0" : "1") + std::to_string(1 + g.ate(2)) + "01";
    if (coluna == "mapeamento") return "M" + g.digitos(5);
    if (coluna == "obs") return g.ate(3) ? std::string() : "Entregar após às 14h; portão 'B'. Não aceita boleto.";
    if (coluna == "extrato") return g.ate(2) ? std::string() : "Título " + g.digitos(6) + " vence em 30 dias";
    return std::string();
}

// One row through the export's own column list: integers and decimals bound as the export binds them.
void inserir(SqliteStmt& st, const std::vector<Coluna>& colunas, std::int64_t codigo, Gerador& g,
             const std::function<std::string(const std::string&)>& texto) {
    for (size_t i = 0; i < colunas.size(); ++i) {
        const int p = static_cast<int>(i) + 1;
        const Coluna& c = colunas[i];
        switch (c.regra) {
        case Regra::Inteiro: st.bind(p, c.nome == "codigo" ? codigo : static_cast<std::int64_t>(g.ate(50))); break;
        case Regra::Decimal: {
            const ValorSql v = valorDecimal(g.ate(10) ? std::optional<double>(g.preco(900)) : std::nullopt);
            if (v.tipo == ValorSql::Tipo::Inteiro)
                st.bind(p, v.inteiro);
            else
                st.bind(p, v.real);
            break;
        }
        case Regra::DataCurta:
            st.bind(p, dataCurta(g.ate(2) ? std::optional<DbfData>() : DbfData{2025, 1 + g.ate(12), 1 + g.ate(28)}));
            break;
        case Regra::NomeArquivo: st.bind(p, g.ate(3) ? "prod" + std::to_string(codigo) + ".jpg" : std::string()); break;
        case Regra::Texto: st.bind(p, texto(c.nome)); break;
        }
    }
    st.executar();
}

// The mobile database as the monitor publishes it: the installed work file brought to the current columns by
// the export's own upkeep, filled, then compacted.
void criarCatalogo(const fs::path& arquivo, long produtos, long clientes) {
    fs::copy_file(fs::path(ZARN_BIN_DIR) / "tmp_retaguarda.db", arquivo, fs::copy_options::overwrite_existing);
    conexoesExportacao().banco.abrir(arquivo);
    verificarEstruturaUsuarios();
    verificarEstruturaProdutos();
    verificarEstruturaClientes();
    verificarEstruturaParametros();
    conexoesExportacao().banco.fechar();

    SqliteDb db(arquivo);
    Gerador g(30);
    {
        SqliteTransacao tr(db);
        SqliteStmt sp = db.preparar(insertComParametros("produtos", colunasProdutos()));
        for (long i = 0; i < produtos; ++i) {
            const std::string descricao = descricaoProduto(g);
            inserir(sp, colunasProdutos(), i + 1, g,
                    [&](const std::string& c) { return textoProduto(c, g, descricao); });
        }
        SqliteStmt sc = db.preparar(insertComParametros("clientes", colunasClientes()));
        for (long i = 0; i < clientes; ++i) {
            const std::string nome = std::string(g.de(kRamos)) + " " + g.de(kNomes);
            const std::string razao = std::string(g.de(kSobrenomes)) + " " + g.de(kSobrenomes) + " " +
                                      (g.ate(2) ? "COMÉRCIO DE ALIMENTOS " : "") + g.de(kFormas);
            inserir(sc, colunasClientes(), i + 1, g,
                    [&](const std::string& c) { return textoCliente(c, g, nome, razao); });
        }
        SqliteStmt su = db.preparar(insertComParametros("usuarios", colunasUsuarios()));
        for (int i = 0; i < 30; ++i)
            inserir(su, colunasUsuarios(), i + 1, g,
                    [&](const std::string&) { return std::string("vend") + std::to_string(i + 1); });
        SqliteStmt sr = db.preparar(insertComParametros("parametros", colunasParametros()));
        inserir(sr, colunasParametros(), 1, g,
                [&](const std::string& c) { return c == "data_db" ? std::string("20250314") : std::string("S"); });
        tr.confirmar();
    }
    db.executar("VACUUM");
}

// ---- (2) and (4): the bare ways -----------------------------------------------------------------------------

struct TabelaBruta {
    int colunas = 0;
    std::vector<std::string> celulas;  // row by row; a null is ""
    size_t linhas() const { return colunas ? celulas.size() / static_cast<size_t>(colunas) : 0; }
    std::string_view celula(size_t linha, int coluna) const {
        return celulas[linha * static_cast<size_t>(colunas) + static_cast<size_t>(coluna)];
    }
};

TabelaBruta lerBruto(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    TabelaBruta t;
    t.colunas = sqlite3_column_count(st);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        for (int c = 0; c < t.colunas; ++c) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            t.celulas.emplace_back(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, c)));
        }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
    return t;
}

struct CatalogoBruto {
    TabelaBruta produtos, clientes, data;
};

CatalogoBruto lerCatalogoBruto(const fs::path& arquivo) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(arquivo.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + arquivo.string());
    }
    CatalogoBruto c;
    c.produtos = lerBruto(db, kSqlProdutosBase);
    c.clientes = lerBruto(db, kSqlClientesBase);
    c.data = lerBruto(db, kSqlDataBase);
    sqlite3_close(db);
    return c;
}

// ---- (3) and (4): the search as it is typed -----------------------------------------------------------------

struct Digitado {
    bool produtos;      // the tab
    const char* texto;  // typed letter by letter, then erased
};

// What an office looks for: a product by part of its name (typed in lower case, as people type), by its code
// or the start of its bar code; a client by company name (accents included) or code.
const Digitado kDigitados[] = {
    {true, "arroz"}, {true, "feijão"},     {true, "café pilão"}, {true, "123"},
    {true, "7891"},  {false, "conceição"}, {false, "silva"},     {false, "45"},
};

// Each search text as the field holds it after each key, down to the empty field again.
std::vector<std::pair<bool, std::string>> teclas() {
    std::vector<std::pair<bool, std::string>> r;
    for (const Digitado& d : kDigitados) {
        const std::string t = d.texto;
        for (size_t n = 1; n <= t.size(); ++n) {
            if (n < t.size() && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) continue;  // inside a letter
            r.emplace_back(d.produtos, t.substr(0, n));
        }
        r.emplace_back(d.produtos, std::string());
    }
    return r;
}

// What the viewer does on each change of the search field, without drawing: the tab's dataset filtered
// with its expression, the cursor to the first row. Returns the rows listed, summed.
long pesquisarComoOVisualizador(CatalogoBase& c, const std::vector<std::pair<bool, std::string>>& ts) {
    long listados = 0;
    for (const auto& [produtos, t] : ts) {
        DataSet& ds = produtos ? c.produtos : c.clientes;
        ds.definirFiltro(produtos ? filtroProdutos(t) : filtroClientes(t, false));
        ds.primeiro();
        listados += ds.quantidade();
    }
    return listados;
}

bool contem(std::string_view s, std::string_view parte) { return s.find(parte) != std::string_view::npos; }

// The same matches over the bare read: descricao or referencia holding U, or codigo starting with T (products);
// razao holding U or codigo starting with T (clients); the rows that pass, by index.
long pesquisarBruto(const CatalogoBruto& c, const std::vector<std::pair<bool, std::string>>& ts) {
    long listados = 0;
    std::vector<size_t> passam;
    for (const auto& [produtos, t] : ts) {
        const std::string u = filtro::maiusculas(t);
        passam.clear();
        if (produtos) {
            const TabelaBruta& p = c.produtos;
            for (size_t i = 0; i < p.linhas(); ++i)
                if (contem(p.celula(i, 2), u) || p.celula(i, 0).starts_with(t) || contem(p.celula(i, 1), u))
                    passam.push_back(i);
        } else {
            const TabelaBruta& k = c.clientes;
            for (size_t i = 0; i < k.linhas(); ++i)
                if (contem(k.celula(i, 1), u) || k.celula(i, 0).starts_with(t)) passam.push_back(i);
        }
        listados += static_cast<long>(passam.size());
    }
    return listados;
}

// The search's own time in a child that has loaded the catalogue first, in microseconds (-1: failed): each key
// typed timed on its own over kPassadas passes, its fastest time kept, and those times summed. The machine's
// other work only ever slows a key down, and a burst of it rarely lasts through every pass of one key.
constexpr int kPassadas = 7;

template <typename Carga, typename Busca>
Medida medirBusca(Carga carga, Busca busca) {
    return bench::medir([&]() -> long {
        auto dados = carga();
        std::vector<std::vector<std::pair<bool, std::string>>> umaTecla;
        for (auto& t : teclas()) umaTecla.push_back({std::move(t)});
        std::vector<long> melhor(umaTecla.size(), -1);
        for (int passada = 0; passada < kPassadas; ++passada)
            for (size_t k = 0; k < umaTecla.size(); ++k) {
                const auto t0 = std::chrono::steady_clock::now();
                if (busca(dados, umaTecla[k]) < 0) return -1;
                const long ns = static_cast<long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                        .count());
                if (melhor[k] < 0 || ns < melhor[k]) melhor[k] = ns;
            }
        long total = 0;
        for (long ns : melhor) total += ns;
        return total / 1000;
    });
}

// ---- Figures ------------------------------------------------------------------------------------------------

struct Serie {
    std::vector<Medida> vezes;
    bool ok() const {
        return std::all_of(vezes.begin(), vezes.end(), [](const Medida& m) { return m.ok; });
    }
    template <typename F>
    double mediana(F campo) const {
        std::vector<double> v;
        for (const Medida& m : vezes) v.push_back(campo(m));
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double segundos() const {
        return mediana([](const Medida& m) { return m.segundos; });
    }
    double cpu() const {
        return mediana([](const Medida& m) { return m.cpu; });
    }
    double picoMiB() const {
        return mediana([](const Medida& m) { return m.picoKb / 1024.0; });
    }
    double buscaSegundos() const {
        return mediana([](const Medida& m) { return m.linhas / 1e6; });
    }
};

void linha(const char* nome, double segundos, const Serie& s) {
    std::printf("%-54s %8.3f s  cpu %6.2f s  peak %6.1f MiB%s\n", nome, segundos, s.cpu(), s.picoMiB(),
                s.ok() ? "" : "  FAILED");
}

}  // namespace

int main(int argc, char** argv) {
    const long produtos = argc > 1 ? std::atol(argv[1]) : 100000;
    const long clientes = argc > 2 ? std::atol(argv[2]) : 30000;
    const char* base = std::getenv("ZARN_BENCH_DIR");
    const fs::path raiz = (base && *base ? fs::path(base) : fs::temp_directory_path()) /
                          ("zarn-bench-balcao-" + std::to_string(getpid()));
    fs::create_directories(raiz);
    const fs::path arquivo = raiz / "retaguarda.db";
    try {
        criarCatalogo(arquivo, produtos, clientes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot make the catalogue: %s\n", e.what());
        return 1;
    }
    std::printf(
        "order desk catalogue viewer: %ld products, %ld clients (retaguarda.db %.1f MiB, in %s); medians of 3\n",
        produtos, clientes, static_cast<double>(fs::file_size(arquivo)) / (1024 * 1024), raiz.parent_path().c_str());

    const long esperado = produtos + clientes;
    auto carga = [&] {
        CatalogoBase c;
        abrirCatalogo(arquivo, c);
        return c;
    };
    // The viewer's datasets and the bare read list the same rows for every text typed.
    const Medida conferida = bench::medir([&]() -> long {
        CatalogoBase c = carga();
        const CatalogoBruto b = lerCatalogoBruto(arquivo);
        if (c.produtos.quantidade() != static_cast<long>(b.produtos.linhas()) ||
            c.clientes.quantidade() != static_cast<long>(b.clientes.linhas()))
            return -1;
        for (const auto& t : teclas())
            if (pesquisarComoOVisualizador(c, {t}) != pesquisarBruto(b, {t})) {
                std::fprintf(stderr, "the search for '%s' lists different rows\n", t.second.c_str());
                return -1;
            }
        return 0;
    });

    Serie carregar, bruto, checagens, busca, varredura;
    for (int i = 0; i < 3; ++i) {
        carregar.vezes.push_back(bench::medir([&]() -> long {
            CatalogoBase c = carga();
            const long n = c.produtos.quantidade() + c.clientes.quantidade();
            return n == esperado && !c.dataArq.empty() ? n : -1;
        }));
        bruto.vezes.push_back(bench::medir([&]() -> long {
            const CatalogoBruto b = lerCatalogoBruto(arquivo);
            const long n = static_cast<long>(b.produtos.linhas() + b.clientes.linhas());
            return n == esperado && b.data.linhas() == 1 ? n : -1;
        }));
        checagens.vezes.push_back(bench::medir([&]() -> long {
            SqliteDb db = verificarCatalogo(arquivo);
            return 0;
        }));
        busca.vezes.push_back(medirBusca(carga, pesquisarComoOVisualizador));
        varredura.vezes.push_back(medirBusca([&] { return lerCatalogoBruto(arquivo); }, pesquisarBruto));
    }

    const size_t nTeclas = teclas().size();
    linha("(1) order desk load (abrirCatalogo)", carregar.segundos(), carregar);
    linha("(2) bare read: the three queries stepped into vectors", bruto.segundos(), bruto);
    linha("    of (1): the file's checks (verificarCatalogo)", checagens.segundos(), checagens);
    char nome[96];
    std::snprintf(nome, sizeof nome, "(3) order desk search, %zu keys typed", nTeclas);
    linha(nome, busca.buscaSegundos(), busca);
    linha("(4) bare scan, the same matches", varredura.buscaSegundos(), varredura);
    std::printf(
        "    (3) and (4): the search alone in a process that loaded the catalogue, each key its fastest of %d passes\n",
        kPassadas);

    // The goals. The load reads a file from outside, so it checks the file first (every page, the tables
    // read): the bare read skips that, and its fair measure is the bare read with the same checks first.
    // The search compiles the viewer's expression and tests its terms in one loop over the rows, as the
    // bare scan does; its rows are the dataset's, each a block of its own with a null flag per cell, where
    // the bare scan reads one block of cells.
    const double contraBruto = carregar.segundos() / bruto.segundos();
    const double contraChecado = carregar.segundos() / (bruto.segundos() + checagens.segundos());
    const double contraVarredura = busca.buscaSegundos() / varredura.buscaSegundos();
    const bool todos = conferida.ok && carregar.ok() && bruto.ok() && checagens.ok() && busca.ok() && varredura.ok();
    if (!conferida.ok) std::printf("the order desk's search and the bare scan list different rows: FAILED\n");
    std::printf("the load against the bare read alone: %.2fx\n", contraBruto);
    std::printf("goal: the load at most 1.25x the bare read with the same checks first, (2) + its checks: %.2fx (%s)\n",
                contraChecado, todos && contraChecado <= 1.25 ? "met" : "NOT met");
    std::printf("goal: the search at most 2.5x the bare scan: %.2fx (%s)\n", contraVarredura,
                todos && contraVarredura <= 2.5 ? "met" : "NOT met");

    std::error_code ec;
    fs::remove_all(raiz, ec);
    return todos ? 0 : 1;
}
