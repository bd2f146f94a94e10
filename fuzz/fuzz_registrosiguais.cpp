// The comparison filter of the catalogue sync (RegistrosIguais), which reads both SQLite files' pages
// itself, on a damaged or unusual file: the first byte says which side the input is (even: the old copy,
// odd: the mobile database), the rest is that file's image; the other side is a fixed plain file of the
// same table. The filter never raises nor crashes, and when SQLite finds both files sound, the comparison
// query restricted by it gives exactly the rows, in the order, of the query without it, and the codes it
// read of each file are SQLite's integer casts of them.
// The seeds (corpus/registrosiguais) are made by fuzz/corpus/registrosiguais.py from the same table.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/SqliteDb.h"
#include "sync/RegistrosIguais.h"
#include "sync/SincronizacaoTabela.h"

namespace fs = std::filesystem;

namespace {

// The table as the seed script makes it: the same statement text, or the layouts differ.
constexpr const char* kTabela =
    "create table produtos (nome varchar(40), obs text, codigo varchar(20), preco float, estoque integer)";
const std::vector<std::string> kComparadas = {"nome", "preco", "estoque", "obs"};

// The folder of the two files for the life of the process.
class Pasta {
public:
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "zarn-fuzz-XXXXXX").string();
        if (!mkdtemp(modelo.data())) __builtin_trap();
        caminho = modelo;
    }
    ~Pasta() {
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
    fs::path caminho;
};

const fs::path& pasta() {
    static Pasta p;
    return p.caminho;
}

void escrever(const fs::path& arquivo, std::string_view bytes) {
    std::ofstream out(arquivo, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) __builtin_trap();  // the harness itself failed
}

std::string ler(const fs::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The fixed side: 40 rows on 512-byte pages (a root over several leaves), codes of every form the key
// normalisation tells apart or joins (numbers as text, letters, a blank after a number, a NULL). The code
// is the third column, so that the record's sizes before it are added up (of any size a file may claim).
const std::string& bancoFixo() {
    static const std::string bytes = [] {
        const fs::path arquivo = pasta() / "fixo.db";
        {
            zarn::SqliteDb db(arquivo, zarn::SqliteDb::Modo::Criar);
            db.executar("pragma page_size = 512");
            db.executar(kTabela);
            zarn::SqliteTransacao tr(db);
            for (int i = 1; i <= 40; ++i) {
                const std::string n = std::to_string(i);
                const std::string codigo = i % 7 == 0 ? "'P" + n + "'"
                                           : i == 40  ? "null"
                                           : i == 39  ? "'10 '"
                                                      : "'" + n + "'";
                db.executar("insert into produtos values ('produto " + n + "', " +
                            (i % 3 ? "'obs " + n + "'" : "null") + ", " + codigo + ", " + n + ".25, " + n + ")");
            }
            tr.confirmar();
        }
        std::string b = ler(arquivo);
        fs::remove(arquivo);
        return b;
    }();
    return bytes;
}

std::vector<std::string> linhasDe(zarn::SqliteDb& db, const std::string& sql) {
    std::vector<std::string> r;
    zarn::SqliteStmt q = db.preparar(sql);
    while (q.passo()) {
        std::string s;
        for (int c = 0; c < q.colunas(); ++c) s += std::to_string(static_cast<int>(q.tipo(c))) + ":" + q.texto(c) + "|";
        r.push_back(s);
    }
    return r;
}

bool integro(zarn::SqliteDb& db, const char* esquema) {
    return db.valorTexto(std::string("pragma ") + esquema + ".quick_check") == std::optional<std::string>("ok");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view imagem(reinterpret_cast<const char*>(data) + 1, size - 1);
    const fs::path novo = pasta() / "novo.db", antigo = pasta() / "antigo.db";
    const bool entradaNova = data[0] & 1;
    escrever(entradaNova ? novo : antigo, imagem);
    escrever(entradaNova ? antigo : novo, bancoFixo());

    zarn::SqliteDb db;
    std::vector<std::string> completa;
    bool sadios = false;
    try {
        // As the sync runs it: the old copy attached, one read transaction, then the query.
        db.abrir(novo, zarn::SqliteDb::Modo::Leitura);
        db.executar("attach database '" + antigo.string() + "' as ret_old");
        db.executar("begin; select count(*) from main.sqlite_schema; select count(*) from ret_old.sqlite_schema");
        sadios = integro(db, "main") && integro(db, "ret_old");
        completa = linhasDe(db, zarn::consultaComparacao("produtos", "prd", kComparadas, false));
    } catch (const std::exception&) {
        return 0;  // SQLite itself cannot read the pair: the sync reports that, the filter is not reached
    }
    // Never raises: an exception here ends the fuzzer.
    std::string motivo;
    zarn::CandidatosComparacao lidos;
    const bool filtrado = zarn::gravarCandidatosComparacao(db, "produtos", "codigo", zarn::kNovosCandidatos,
                                                           zarn::kAntigosCandidatos, &motivo, &lidos);
    if (!filtrado && motivo.empty()) __builtin_trap();  // every fall-back says why
    if (!filtrado || !sadios) return 0;
    // The codes read by the walk, when it settled them, are SQLite's casts of each file's codes.
    try {
        for (const auto& [esquema, codigos] :
             {std::pair{"main", &lidos.codigosNovos}, std::pair{"ret_old", &lidos.codigosAntigos}}) {
            if (!*codigos) continue;
            std::vector<std::string> esperados =
                linhasDe(db, std::string("select distinct cast(codigo as int) from ") + esquema +
                                 ".produtos where codigo is not null order by 1");
            std::vector<std::string> vistos;
            for (std::int64_t v : (*codigos)->valores) vistos.push_back("1:" + std::to_string(v) + "|");
            const bool nulo = db.valorTexto(std::string("select count(*) from ") + esquema +
                                            ".produtos where codigo is null") != std::optional<std::string>("0");
            if (vistos != esperados || nulo != (*codigos)->nulo) __builtin_trap();
        }
    } catch (const std::exception&) {
        return 0;
    }
    std::vector<std::string> restrita;
    try {
        restrita = linhasDe(db, zarn::consultaComparacao("produtos", "prd", kComparadas, true));
    } catch (const std::exception&) {
        return 0;
    }
    if (restrita != completa) __builtin_trap();
    return 0;
}
