#include "orders/OrderFiles.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "base/Errors.h"
#include "base/Platform.h"
#include "base/TextUtil.h"
#include "db/DataSet.h"
#include "dbf/DbfWriter.h"
#include "orders/Pedidos.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

std::mutex gMutexModelos;
fs::path gPastaModelos;

// --- Values of the source rows ----------------------------------------------------------------------------

// A source column by position, found once per dataset.
int coluna(const DataSet& ds, std::string_view nome) {
    int i = ds.indiceCampo(nome);
    if (i < 0) throw ErroBanco("Field '" + std::string(nome) + "' not found");
    return i;
}

double numeroArmazenado(const std::string& s, std::string_view nome) {
    double v = 0;
    auto [fim, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || fim != s.data() + s.size())
        throw ErroConversao("'" + s + "' is not a valid number (" + std::string(nome) + ")");
    return v;
}

// An integer column: null gives 0.
long long inteiro(const DataSet& ds, int i) {
    const auto& v = ds.valor(i);
    if (!v || v->empty()) return 0;
    long long n = 0;
    auto [fim, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    if (ec == std::errc() && fim == v->data() + v->size()) return n;
    return std::llround(numeroArmazenado(*v, ds.campos()[i].nome));
}

// A currency value: rounded to four decimals; null gives 0.
double moeda(const DataSet& ds, int i) {
    const auto& v = ds.valor(i);
    if (!v || v->empty()) return 0;
    return std::round(numeroArmazenado(*v, ds.campos()[i].nome) * 10000.0) / 10000.0;
}

// A text of the site as a character field holds it: a control character (NUL, dBASE's end mark 0x1A, a
// line end, a tab) would be written raw into the record, so each one becomes a blank.
void setTextoSite(DbfWriter& t, int campo, std::string_view texto) { t.setTexto(campo, controlesParaEspacos(texto)); }

// A route number: the text as a whole number; empty (trimmed) gives 0 unless `vazioFalha`.
long long rota(const DataSet& ds, int i, bool vazioFalha) {
    const std::string t = trim(ds.texto(i));
    if (t.empty() && !vazioFalha) return 0;
    return paraInteiro(t);
}

// --- Converting the rows -------------------------------------------------------------------------------

// What ties an item to its order: the number as text, trimmed, and the route as the order files tell
// routes apart (rotaComparavel).
using ChaveLinha = std::pair<std::string, std::string>;

// One row of the site converted into its record, or the reason it cannot be.
struct Convertida {
    ChaveLinha chave;
    int linha = 0;         // record number in its dataset
    std::string registro;  // the record, when it converted
    std::optional<LinhaRejeitada> rejeicao;
    ChavePedido marca;            // orders: how the marks select it
    std::optional<long long> id;  // statuses: the order's id
};

struct Coluna {
    int destino, origem;
    const char* nome;  // the site's column
};

// A source column that an older layout may lack (the order desk's tables): -1 when it is absent.
int colunaOpcional(const DataSet& ds, std::string_view nome, bool exigida) {
    return exigida ? coluna(ds, nome) : ds.indiceCampo(nome);
}

// Converts every row of `ds` with `preencher`, which sets the record being appended and names in `col`
// the site column it is reading, so that a row that fails says which; each row then goes to `linha`.
template <class Preencher, class Linha>
void converter(DbfWriter& t, DataSet& ds, int oNumero, int oRota, bool status, Preencher preencher, Linha linha) {
    for (ds.primeiro(); !ds.eof(); ds.proximo()) {
        Convertida c;
        c.chave = {trim(ds.texto(oNumero)), rotaComparavel(ds.valor(oRota))};
        c.linha = ds.registroAtual();
        const char* col = "numero";
        try {
            t.append();
            preencher(c, col);
            c.registro = t.retirar();
        } catch (const std::exception& e) {
            c.rejeicao = LinhaRejeitada{status, ds.texto(oNumero), ds.texto(oRota), col, e.what()};
        }
        linha(std::move(c));
    }
}

using AoConverter = std::function<void(Convertida&&)>;

void converterPedidos(DbfWriter& t, DataSet& ped, bool monitor, const AoConverter& linha) {
    const int dXml = t.campo("xml"), dCodPed = t.campo("cod_ped"), dCodCli = t.campo("codcli");
    std::vector<Coluna> textosIniciais, textosFinais, moedas, textosPagamento;
    for (auto [d, o] : {std::pair{"n_fant", "nFant"},
                        {"razao", "razao"},
                        {"cnpj_cpf", "cnpj"},
                        {"ie", "ie"},
                        {"fone", "fone"},
                        {"email", "email"},
                        {"data_ped", "data"}})
        textosIniciais.push_back({t.campo(d), coluna(ped, o), o});
    const int dRota = t.campo("rota"), dVendedor = t.campo("vendedor");
    for (auto [d, o] : {std::pair{"subtotal", "subTotal"},
                        {"desconto", "desconto"},
                        {"totvenda", "totVenda"},
                        {"totbonif", "totBonif"},
                        {"total", "total"}})
        moedas.push_back({t.campo(d), coluna(ped, o), o});
    for (auto [d, o] : {std::pair{"Obs", "obs"}, {"prazo", "prazo"}, {"conpag", "conPag"}})
        textosPagamento.push_back({t.campo(d), coluna(ped, o), o});
    // The client's address: the monitor's tables always have it; the order desk's older ones may not.
    for (auto [d, o] : {std::pair{"contato", "contato"},
                        {"cep", "cep"},
                        {"uf", "uf"},
                        {"cidade", "cidade"},
                        {"bairro", "bairro"},
                        {"endereco", "endereco"},
                        {"numero", "numeroCli"}})
        if (const int i = colunaOpcional(ped, o, monitor); i >= 0) textosFinais.push_back({t.campo(d), i, o});
    const int oNumero = coluna(ped, "numero"), oCodCli = coluna(ped, "codCliente"),
              oIdent = coluna(ped, "identificacao"), oVendedor = coluna(ped, "vendedor");

    converter(
        t, ped, oNumero, oIdent, false,
        [&](Convertida& c, const char*& col) {
            c.marca = chaveDaLinha(ped);
            t.setInteiro(dXml, 0);
            t.setInteiro(dCodPed, inteiro(ped, oNumero));
            col = "codCliente";
            t.setInteiro(dCodCli, inteiro(ped, oCodCli));
            for (const Coluna& x : textosIniciais) {
                col = x.nome;
                setTextoSite(t, x.destino, ped.texto(x.origem));
            }
            col = "identificacao";
            t.setInteiro(dRota, rota(ped, oIdent, false));
            col = "vendedor";
            t.setInteiro(dVendedor, inteiro(ped, oVendedor));
            for (const Coluna& x : moedas) {
                col = x.nome;
                t.setNumero(x.destino, moeda(ped, x.origem));
            }
            for (const std::vector<Coluna>* grupo : {&textosPagamento, &textosFinais})
                for (const Coluna& x : *grupo) {
                    col = x.nome;
                    setTextoSite(t, x.destino, ped.texto(x.origem));
                }
        },
        linha);
}

void converterItens(DbfWriter& t, DataSet& itens, bool monitor, const AoConverter& linha) {
    const int dXml = t.campo("xml"), dCodPed = t.campo("cod_ped"), dCodItem = t.campo("cod_item"),
              dRota = t.campo("rota"), dDescricao = t.campo("descricao"), dQuantidade = t.campo("quantidade"),
              dValor = t.campo("valor"), dSubtotal = t.campo("subtotal");
    const int oNumPedido = coluna(itens, "numPedido"), oCodItem = coluna(itens, "codItem"),
              oIdent = coluna(itens, "identificacao"), oDescricao = coluna(itens, "descricao"),
              oQuantidade = coluna(itens, "quantidade"), oValor = coluna(itens, "valor"),
              oSubtotal = coluna(itens, "subTotal");
    const int oQuantidadeF = colunaOpcional(itens, "quantidade_f", monitor);
    converter(
        t, itens, oNumPedido, oIdent, false,
        [&](Convertida&, const char*& col) {
            col = "numPedido";
            t.setInteiro(dXml, 0);
            t.setInteiro(dCodPed, inteiro(itens, oNumPedido));
            col = "codItem";
            setTextoSite(t, dCodItem, itens.texto(oCodItem));
            col = "identificacao";
            t.setInteiro(dRota, rota(itens, oIdent, false));
            col = "descricao";
            setTextoSite(t, dDescricao, itens.texto(oDescricao));
            // A fractional quantity is in quantidade_f; quantidade holds it cut to a whole number.
            col = "quantidade_f";
            const double f = oQuantidadeF >= 0 ? moeda(itens, oQuantidadeF) : 0;
            col = f > 0 ? "quantidade_f" : "quantidade";
            t.setNumero(dQuantidade, f > 0 ? f : moeda(itens, oQuantidade));
            col = "valor";
            t.setNumero(dValor, moeda(itens, oValor));
            col = "subTotal";
            t.setNumero(dSubtotal, moeda(itens, oSubtotal));
        },
        [&](Convertida&& c) {
            if (c.rejeicao) c.rejeicao->coluna += " do item " + itens.texto(oCodItem);  // the report names the item
            linha(std::move(c));
        });
}

void converterStatus(DbfWriter& t, DataSet& st, const AoConverter& linha) {
    const int dPedido = t.campo("pedido"), dRota = t.campo("rota"), dStatus = t.campo("status");
    const int oNumero = coluna(st, "numero"), oIdent = coluna(st, "identificacao"),
              oStatus = coluna(st, "statusRetorno"), oId = st.indiceCampo("id");
    converter(
        t, st, oNumero, oIdent, true,
        [&](Convertida& c, const char*& col) {
            t.setInteiro(dPedido, inteiro(st, oNumero));
            col = "identificacao";
            t.setInteiro(dRota, rota(st, oIdent, true));
            col = "statusRetorno";
            t.setInteiro(dStatus, inteiro(st, oStatus));
            if (oId >= 0 && !st.nulo(oId)) c.id = inteiro(st, oId);
        },
        linha);
}

}  // namespace

std::string linhaDeLog(const LinhaRejeitada& r) {
    return std::string(r.status ? " Erro: Status do pedido " : " Erro: Pedido ") + r.numero + " rota " + r.rota +
           " não gravado: coluna " + r.coluna + ": " + r.motivo;
}

PreenchimentoPedidos preencherArquivosPedidos(const ArquivosPedidos& arquivos, DataSet& ped, DataSet& itens,
                                              DataSet* st, bool monitor) {
    PreenchimentoPedidos c;
    DbfWriter tp(arquivos.pedidos), ti(arquivos.itens), ts(arquivos.status);
    std::set<ChaveLinha> ruins, escritos;
    auto rejeitar = [&](const LinhaRejeitada& r) {
        if (!monitor) throw ErroConversao(linhaDeLog(r).substr(std::string(" Erro: ").size()));
        c.rejeitadas.push_back(r);
    };
    // The items first, held until their orders are known good, so that an order whose item fails is left
    // out whole. They are held packed (records end to end, and the index of their order's key), as an
    // import may be large. An order is reported once: by its own column when that fails, else by its
    // first item that fails.
    std::map<ChaveLinha, LinhaRejeitada> itensRuins;
    std::map<ChaveLinha, std::uint32_t> chaves;
    std::vector<std::uint32_t> chaveDoItem;
    std::string registrosItens;
    converterItens(ti, itens, monitor, [&](Convertida&& i) {
        if (i.rejeicao) {
            itensRuins.emplace(i.chave, *i.rejeicao);
            return;
        }
        const auto k = chaves.try_emplace(std::move(i.chave), static_cast<std::uint32_t>(chaves.size())).first;
        chaveDoItem.push_back(k->second);
        if (registrosItens.empty())
            registrosItens.reserve(i.registro.size() * static_cast<std::size_t>(itens.quantidade()));
        registrosItens += i.registro;
    });
    converterPedidos(tp, ped, monitor, [&](Convertida&& p) {
        auto item = itensRuins.find(p.chave);
        if (p.rejeicao || item != itensRuins.end()) {
            if (ruins.insert(p.chave).second) rejeitar(p.rejeicao ? *p.rejeicao : item->second);
            c.linhasRejeitadas.push_back(p.linha);
            return;
        }
        tp.post(std::move(p.registro));
        c.marcas.push_back(p.marca);
        escritos.insert(std::move(p.chave));
        ++c.pedidos;
    });
    std::vector<bool> itemFora(chaves.size());
    for (const auto& [chave, k] : chaves) itemFora[k] = !escritos.count(chave);
    const std::size_t tamanho = chaveDoItem.empty() ? 0 : registrosItens.size() / chaveDoItem.size();
    for (std::size_t n = 0; n < chaveDoItem.size(); ++n)
        if (!itemFora[chaveDoItem[n]]) ti.post(registrosItens.substr(n * tamanho, tamanho));
    std::string().swap(registrosItens);
    if (st && st->numCampos() > 0)
        converterStatus(ts, *st, [&](Convertida&& s) {
            if (s.rejeicao) return rejeitar(*s.rejeicao);
            ts.post(std::move(s.registro));
            if (s.id) c.statusIds.push_back(*s.id);
        });
    tp.fechar();
    ti.fechar();
    ts.fechar();
    return c;
}

std::string mensagemRejeitadas(const std::vector<LinhaRejeitada>& rejeitadas) {
    int pedidos = 0, status = 0;
    for (const LinhaRejeitada& r : rejeitadas) ++(r.status ? status : pedidos);
    std::string m;
    if (pedidos > 0) m = "Pedidos não gravados: " + std::to_string(pedidos);
    if (status > 0) m += (m.empty() ? "Status não gravados: " : "; status não gravados: ") + std::to_string(status);
    return m.empty() ? m : m + " (ver log.txt)";
}

void definirPastaModelos(const fs::path& pasta) {
    std::lock_guard lock(gMutexModelos);
    gPastaModelos = pasta;
}

fs::path pastaModelos() {
    std::lock_guard lock(gMutexModelos);
    return gPastaModelos.empty() ? localizarModelo("data") : gPastaModelos;
}

}  // namespace zarn
