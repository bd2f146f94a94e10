// The checks of a SQLite file from outside (db/SqliteNaoConfiavel.h) on arbitrary bytes, as the order desk
// makes them of a downloaded catalogue and the monitor of its old copy: they accept or refuse with our
// error, never crash or run on; a file they accept is then read by plain queries under the work bound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/Errors.h"
#include "db/SqliteDb.h"
#include "db/SqliteNaoConfiavel.h"

namespace {

// One file per process, rewritten for each input.
const std::filesystem::path& arquivo() {
    static const std::filesystem::path p = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
               ("zarn_fuzz_catalogo_" + std::to_string(::getpid()) + ".db");
    }();
    return p;
}

bool gravar(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(arquivo().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!gravar(data, size)) return 0;
    try {
        zarn::SqliteDb db = zarn::abrirNaoConfiavel(
            arquivo(), zarn::UsoNaoConfiavel{.trabalhoPorComando = std::chrono::milliseconds(500)});
        zarn::exigirTabela(db, "produtos", {"codigo", "referencia", "descricao", "valor"});
        zarn::exigirTabela(db, "clientes", {"codigo", "razao", "nome"});
        zarn::exigirEsquemaSimples(db);
        for (const char* sql : {"select codigo, referencia, substr(descricao,1,40), valor from produtos order by 3",
                                "select codigo, razao, nome from clientes order by razao"}) {
            zarn::SqliteStmt st = db.preparar(sql);
            while (st.passo()) (void)st.texto(0);
        }
    } catch (const zarn::Erro&) {}
    std::error_code ec;
    std::filesystem::remove(arquivo(), ec);
    return 0;
}
