// The conversion of the site's order rows into the ERP's order files on arbitrary values: it never
// crashes (a row that cannot be written is left out with our error), no character field holds a control
// character, pedidos.dbf holds one record per order written and no two with one number and route, and
// every item in it_ped.dbf belongs to an order in pedidos.dbf.
//
// Input: rows separated by the byte 0xFE, cells of a row by 0xFF. Each row gives an order, its item and a
// status: cell 0 the number (a whole number from 0 to 7, as the site's integer column gives it, so that
// numbers meet often), cell 1 the route, the others the texts, numbers and codes in turn.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Errors.h"
#include "db/DataSet.h"
#include "dbf/DbfReader.h"
#include "dbf/DbfWriter.h"
#include "orders/ConjuntoArquivosPedidos.h"
#include "orders/OrderTemplates.h"
#include "orders/Pedidos.h"

namespace fs = std::filesystem;

namespace {

const char* const kPedido[] = {
    "id",    "numero", "identificacao", "codCliente", "nFant",    "razao",    "cnpj",     "ie",       "fone",
    "email", "data",   "vendedor",      "subTotal",   "desconto", "totVenda", "totBonif", "total",    "obs",
    "prazo", "conPag", "contato",       "cep",        "uf",       "cidade",   "bairro",   "endereco", "numeroCli"};
const char* const kItem[] = {"numPedido",  "identificacao", "codItem", "descricao",
                             "quantidade", "quantidade_f",  "valor",   "subTotal"};
const char* const kStatus[] = {"id", "numero", "identificacao", "statusRetorno"};
const char* const kTrabalho[] = {"ped_tmp.dbf", "itp_tmp.dbf", "stp_tmp.dbf"};

template <std::size_t N>
void definir(zarn::DataSet& ds, const char* const (&nomes)[N]) {
    std::vector<zarn::DefCampo> campos;
    for (const char* n : nomes) campos.push_back(zarn::DefCampo{n, zarn::TipoCampo::Texto, 0, 0, false});
    ds.definirCampos(std::move(campos));
    ds.abrir();
}

std::vector<std::string> partes(std::string_view s, char sep) {
    std::vector<std::string> r;
    for (std::size_t ini = 0;;) {
        const std::size_t fim = s.find(sep, ini);
        r.emplace_back(s.substr(ini, fim == std::string_view::npos ? std::string_view::npos : fim - ini));
        if (fim == std::string_view::npos) return r;
        ini = fim + 1;
    }
}

const fs::path& pasta() {
    static const fs::path p = [] {
        char modelo[] = "/tmp/zarn-fuzz-orderrows-XXXXXX";
        const char* d = ::mkdtemp(modelo);
        if (!d) __builtin_trap();
        return fs::path(d);
    }();
    static const bool limpar = [] {
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(pasta(), ec);
        });
        return true;
    }();
    (void)limpar;
    return p;
}

void semControles(const zarn::DbfReader& r) {
    for (std::size_t i = 0; i < r.campos().size(); ++i) {
        if (r.campos()[i].tipo != 'C') continue;
        for (unsigned char c : r.bruto(static_cast<int>(i)))
            if (c < 0x20 || c == 0x7F) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view entrada(reinterpret_cast<const char*>(data), size);
    zarn::DataSet ped, itens, st;
    definir(ped, kPedido);
    definir(itens, kItem);
    definir(st, kStatus);
    int id = 0;
    for (const std::string& linha : partes(entrada, '\xFE')) {
        if (++id > 16) break;
        const std::vector<std::string> c = partes(linha, '\xFF');
        const std::string numero = std::to_string(c[0].empty() ? 0 : static_cast<unsigned char>(c[0][0]) % 8);
        auto celula = [&](std::size_t k) { return k == 0 ? numero : c[k % c.size()]; };
        ped.adicionar();
        ped.definirValor(0, std::to_string(id));
        for (std::size_t k = 1; k < std::size(kPedido); ++k) ped.definirValor(static_cast<int>(k), celula(k - 1));
        ped.gravar();
        itens.adicionar();
        for (std::size_t k = 0; k < std::size(kItem); ++k) itens.definirValor(static_cast<int>(k), celula(k));
        itens.gravar();
        st.adicionar();
        st.definirValor(0, std::to_string(id));
        for (std::size_t k = 1; k < std::size(kStatus); ++k) st.definirValor(static_cast<int>(k), celula(k - 1));
        st.gravar();
    }
    // As the site's read leaves them: no two orders with one number and route.
    zarn::retirarPedidosAmbiguos(ped);
    ped.abrir();
    itens.abrir();
    st.abrir();

    const auto& modelos = zarn::modelosPedidos();
    for (std::size_t k = 0; k < 3; ++k)
        zarn::DbfWriter::criar(pasta() / kTrabalho[k], modelos[k].campos, zarn::CodePage::Cp1252);
    zarn::ConversaoPedidos r;
    try {
        r = zarn::converterLinhasPedidos(pasta(), ped, itens, &st);
    } catch (const zarn::Erro&) {
        return 0;
    }

    std::set<std::pair<std::string, std::string>> pedidos;
    zarn::DbfReader p(pasta() / kTrabalho[0]);
    const int pCod = p.indice("COD_PED"), pRota = p.indice("ROTA");
    int n = 0;
    while (p.proximo()) {
        ++n;
        semControles(p);
        if (!pedidos.insert({p.textoNumero(pCod), p.textoNumero(pRota)}).second) __builtin_trap();
    }
    if (n != r.pedidos) __builtin_trap();
    zarn::DbfReader i(pasta() / kTrabalho[1]);
    const int iCod = i.indice("COD_PED"), iRota = i.indice("ROTA");
    while (i.proximo()) {
        semControles(i);
        if (!pedidos.count({i.textoNumero(iCod), i.textoNumero(iRota)})) __builtin_trap();
    }
    zarn::DbfReader s(pasta() / kTrabalho[2]);
    while (s.proximo()) semControles(s);
    return 0;
}
