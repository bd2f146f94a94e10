/*
 * Turns the order, item and status rows held in memory into three DBF files for the ERP, once for
 * the monitor and once for the order desk. Both entry points stop while any earlier final file is
 * still in the folder, then copy the templates to work names, fill them and rename them. The Forma
 * value carries the differences between the two: extra customer columns, the source of the
 * quantity, and whether a null amount counts as 0 or raises. Column positions are resolved before
 * each row loop, so a missing source column fails before a row is appended. Helpers report
 * problems by throwing, and the entry points turn a failed copy, fill or move into a false result.
 */
#include "OrderFiles.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <optional>
#include <vector>

#include "Conexao.h"
#include "DataSet.h"
#include "DbfWriter.h"
#include "Errors.h"
#include "ImportState.h"
#include "IniFile.h"
#include "LogFiles.h"
#include "MonitorConfig.h"
#include "Pedidos.h"
#include "Platform.h"
#include "SiteNames.h"
#include "TextUtil.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

// Guards gPastaModelos, which is reached only through the two accessors further down.
std::mutex gMutexModelos;
fs::path gPastaModelos;

// The names one output goes through: `modelo` is copied to `trabalho`, which is filled and then
// renamed to `final`.
struct Arquivo {
    const char* final;
    const char* trabalho;
    const char* modelo;
};
constexpr Arquivo kPedidos{"pedidos.dbf", "ped_tmp.dbf", "pedidos_tmp.dbf"};
constexpr Arquivo kItens{"it_ped.dbf", "itp_tmp.dbf", "it_ped_tmp.dbf"};
constexpr Arquivo kStatus{"st_ped.dbf", "stp_tmp.dbf", "st_ped_tmp.dbf"};
// This order is also the order of copying and of the final moves: orders, items, statuses.
constexpr Arquivo kArquivos[] = {kPedidos, kItens, kStatus};

bool existe(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

// A work file replaced by a fresh copy of its template.
void copiarModelo(const fs::path& pasta, const Arquivo& a) {
    const fs::path trabalho = pasta / a.trabalho;
    // Removing a file that does not exist is no error, so a first run passes. Work left by an
    // interrupted run goes here, and its rows cannot mix with the new ones.
    fs::remove(trabalho);
    fs::copy_file(pastaModelos() / a.modelo, trabalho, fs::copy_options::overwrite_existing);
}

// --- Values of the source rows ----------------------------------------------------------------------------

// A source column by position, found once per dataset.
int coluna(const DataSet& ds, std::string_view nome) {
    int i = ds.indiceCampo(nome);
    if (i < 0) throw ErroBanco("Field '" + std::string(nome) + "' not found");
    return i;
}

// Accepts the text only if it is a number from first to last character, with a point as decimal
// mark whatever the locale. "12.5" gives 12.5; "12,5" stops at the comma and raises, as do a
// leading space or plus sign.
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
    // Plain digits end here, exact over the whole long long range. A text such as "12.00" stops at
    // the point and goes on to the decimal reading below.
    if (ec == std::errc() && fim == v->data() + v->size()) return n;
    // Halves round away from zero: "2.5" gives 3 and "-2.5" gives -3.
    return std::llround(numeroArmazenado(*v, ds.campos()[i].nome));
}

// A currency value: rounded to four decimals; null gives 0, or raises when `nuloFalha`.
double moeda(const DataSet& ds, int i, bool nuloFalha = false) {
    const auto& v = ds.valor(i);
    if (!v || v->empty()) {
        if (nuloFalha) throw ErroConversao("'' is not a valid number (" + ds.campos()[i].nome + ")");
        return 0;
    }
    // For example 1.23456 becomes 12345.6, rounds to 12346 and returns 1.2346.
    return std::round(numeroArmazenado(*v, ds.campos()[i].nome) * 10000.0) / 10000.0;
}

// A route number: the text as a whole number; empty (trimmed) gives 0 unless `vazioFalha`.
long long rota(const DataSet& ds, int i, bool vazioFalha) {
    const std::string t = trim(ds.texto(i));
    // Orders and items pass false, so a blank route is written as 0; the status file passes true
    // and hands the blank text to paraInteiro.
    if (t.empty() && !vazioFalha) return 0;
    return paraInteiro(t);
}

// --- The three files -----------------------------------------------------------------------------------

struct Forma {
    bool monitor;
};

// pedidos.dbf: one row per order; returns the number list.
std::vector<std::string> gravarPedidos(const fs::path& arquivo, DataSet& ped, Forma forma) {
    std::vector<std::string> numeros;
    // The file must already be a copy of its template, because the fields looked up next come from
    // it.
    DbfWriter t(arquivo);
    const int dXml = t.campo("xml"), dCodPed = t.campo("cod_ped"), dCodCli = t.campo("codcli");
    // Pairs a DBF field position with a source column position; the currency list uses it as well.
    struct Texto {
        int destino, origem;
    };
    std::vector<Texto> textosIniciais, textosFinais;
    // Left is the DBF field, right the source column. The names differ in places (data_ped takes
    // data), so a new pair needs a field in the template and a column in the query.
    for (auto [d, o] : {std::pair{"n_fant", "nFant"}, {"razao", "razao"}, {"cnpj_cpf", "cnpj"}, {"ie", "ie"},
                        {"fone", "fone"}, {"email", "email"}, {"data_ped", "data"}})
        textosIniciais.push_back({t.campo(d), coluna(ped, o)});
    const int dRota = t.campo("rota"), dVendedor = t.campo("vendedor");
    std::vector<Texto> moedas;
    for (auto [d, o] : {std::pair{"subtotal", "subTotal"}, {"desconto", "desconto"}, {"totvenda", "totVenda"},
                        {"totbonif", "totBonif"}, {"total", "total"}})
        moedas.push_back({t.campo(d), coluna(ped, o)});
    std::vector<Texto> textosPagamento;
    for (auto [d, o] : {std::pair{"Obs", "obs"}, {"prazo", "prazo"}, {"conpag", "conPag"}})
        textosPagamento.push_back({t.campo(d), coluna(ped, o)});
    // The order desk leaves this list empty, so its rows skip these fields and its query need not
    // supply the columns.
    if (forma.monitor)
        for (auto [d, o] : {std::pair{"contato", "contato"}, {"cep", "cep"}, {"uf", "uf"}, {"cidade", "cidade"},
                            {"bairro", "bairro"}, {"endereco", "endereco"}, {"numero", "numeroCli"}})
            textosFinais.push_back({t.campo(d), coluna(ped, o)});
    const int oNumero = coluna(ped, "numero"), oCodCli = coluna(ped, "codCliente"),
              oIdent = coluna(ped, "identificacao"), oVendedor = coluna(ped, "vendedor");

    for (ped.primeiro(); !ped.eof(); ped.proximo()) {
        t.append();
        t.setInteiro(dXml, 0);
        // Kept because the same number goes into cod_ped and into the returned list, which later
        // selects the orders to mark on the site.
        const long long numero = inteiro(ped, oNumero);
        t.setInteiro(dCodPed, numero);
        t.setInteiro(dCodCli, inteiro(ped, oCodCli));
        for (const Texto& c : textosIniciais) t.setTexto(c.destino, ped.texto(c.origem));
        t.setInteiro(dRota, rota(ped, oIdent, false));
        t.setInteiro(dVendedor, inteiro(ped, oVendedor));
        // A null amount is written as 0 by the monitor, but ends the order desk's export with an
        // error.
        for (const Texto& c : moedas) t.setNumero(c.destino, moeda(ped, c.origem, !forma.monitor));
        for (const Texto& c : textosPagamento) t.setTexto(c.destino, ped.texto(c.origem));
        for (const Texto& c : textosFinais) t.setTexto(c.destino, ped.texto(c.origem));
        t.post();
        numeros.push_back(std::to_string(numero));
    }
    // Closed before returning, since the caller later renames this file.
    t.fechar();
    return numeros;
}

void gravarItens(const fs::path& arquivo, DataSet& itens, Forma forma) {
    DbfWriter t(arquivo);
    const int dXml = t.campo("xml"), dCodPed = t.campo("cod_ped"), dCodItem = t.campo("cod_item"),
              dRota = t.campo("rota"), dDescricao = t.campo("descricao"), dQuantidade = t.campo("quantidade"),
              dValor = t.campo("valor"), dSubtotal = t.campo("subtotal");
    const int oNumPedido = coluna(itens, "numPedido"), oCodItem = coluna(itens, "codItem"),
              oIdent = coluna(itens, "identificacao"), oDescricao = coluna(itens, "descricao"),
              oQuantidade = coluna(itens, "quantidade"), oValor = coluna(itens, "valor"),
              oSubtotal = coluna(itens, "subTotal");
    // The order desk's rows are not asked for quantidade_f; the -1 is not used there, as the loop
    // tests the same flag.
    const int oQuantidadeF = forma.monitor ? coluna(itens, "quantidade_f") : -1;
    for (itens.primeiro(); !itens.eof(); itens.proximo()) {
        t.append();
        t.setInteiro(dXml, 0);
        t.setInteiro(dCodPed, inteiro(itens, oNumPedido));
        t.setTexto(dCodItem, itens.texto(oCodItem));
        t.setInteiro(dRota, rota(itens, oIdent, false));
        t.setTexto(dDescricao, itens.texto(oDescricao));
        double quantidade = 0;
        if (forma.monitor) {
            const double f = moeda(itens, oQuantidadeF);
            // quantidade_f wins only when positive: with quantidade 3 and quantidade_f 2.5 the
            // file gets 2.5, with quantidade_f null or 0 it gets 3.
            quantidade = f > 0 ? f : moeda(itens, oQuantidade);
        } else {
            quantidade = moeda(itens, oQuantidade, true);
        }
        t.setNumero(dQuantidade, quantidade);
        t.setNumero(dValor, moeda(itens, oValor, !forma.monitor));
        t.setNumero(dSubtotal, moeda(itens, oSubtotal, !forma.monitor));
        t.post();
    }
    t.fechar();
}

// Needs the columns numero, identificacao and statusRetorno; a null number or status is written as
// 0.
void gravarStatus(const fs::path& arquivo, DataSet& st) {
    DbfWriter t(arquivo);
    const int dPedido = t.campo("pedido"), dRota = t.campo("rota"), dStatus = t.campo("status");
    const int oNumero = coluna(st, "numero"), oIdent = coluna(st, "identificacao"),
              oStatus = coluna(st, "statusRetorno");
    for (st.primeiro(); !st.eof(); st.proximo()) {
        t.append();
        t.setInteiro(dPedido, inteiro(st, oNumero));
        t.setInteiro(dRota, rota(st, oIdent, true));
        t.setInteiro(dStatus, inteiro(st, oStatus));
        t.post();
    }
    t.fechar();
}

// The moves to the final names, in order. A move that fails stops the run: the ERP must never see one
// file without the others, and nothing may be marked as written that is not in place.
void moverParaNomesFinais(const fs::path& pasta) {
    // Source and target share a folder, so each step is a rename, not a copy. fs::rename throws on
    // failure, which leaves the loop at once.
    for (const Arquivo& a : kArquivos) fs::rename(pasta / a.trabalho, pasta / a.final);
}

// Makes a dataset ready for a full pass: it may have been closed after its read, and a filter left
// on would keep rows out of the files.
DataSet& abrirRetorno(TPedidos& t) {
    DataSet& ds = t.retorno();
    ds.abrir();
    ds.desligarFiltro();
    ds.primeiro();
    return ds;
}

}  // namespace

void definirPastaModelos(const fs::path& pasta) {
    std::lock_guard lock(gMutexModelos);
    // An empty path brings back the default location.
    gPastaModelos = pasta;
}

fs::path pastaModelos() {
    std::lock_guard lock(gMutexModelos);
    // The lock is held while localizarModelo runs, so that function must not call back into either
    // accessor: std::mutex is not recursive.
    return gPastaModelos.empty() ? localizarModelo("data") : gPastaModelos;
}

// Read ok and gravados together. True with false means there was nothing to do, true with true
// that the files were delivered. False with false means a failure before the moves were complete,
// false with true a failure after them, while saving the XML or marking the orders.
ResultadoArquivosDBF criarArquivosDBFDetalhado() {
    ResultadoArquivosDBF r;
    const fs::path pasta = gPathImportAtual;
    // lerPedidosSite leaves its dataset closed, so it is reopened before the row count below. This
    // stands outside the try, so an error here reaches the caller.
    if (gPedidos) gPedidos->retorno().abrir();
    // One leftover file is enough to wait; new rows are not added to files already delivered.
    if (existe(pasta / kPedidos.final) || existe(pasta / kItens.final) || existe(pasta / kStatus.final)) {
        r.ok = true;  // the ERP has not yet taken the previous files
        return r;
    }
    if (!gPedidos || gPedidos->retorno().quantidade() == 0) {
        r.ok = true;  // nothing new: the items and statuses read now wait for a run that writes orders
        return r;
    }
    try {
        for (const Arquivo& a : kArquivos) copiarModelo(pasta, a);
        const std::vector<std::string> numeros =
            gravarPedidos(pasta / kPedidos.trabalho, abrirRetorno(*gPedidos), Forma{true});
        // Thrown inside the try so that missing items take the same path as any other failure:
        // logged, with nothing moved.
        if (!gItens) throw Erro("The order items were not read");
        gravarItens(pasta / kItens.trabalho, abrirRetorno(*gItens), Forma{true});
        int status = 0;
        if (gStatusPedidos) {
            DataSet& st = abrirRetorno(*gStatusPedidos);
            // Without columns there is no status read to write from. st_ped.dbf then goes out as
            // the plain template copy, and the count stays 0.
            if (st.numCampos() > 0) {
                gravarStatus(pasta / kStatus.trabalho, st);
                status = st.quantidade();
            }
        }
        moverParaNomesFinais(pasta);
        // Set directly after the moves so that a failure in the steps below still tells the caller
        // the files are in place.
        r.gravados = true;
        r.statusGravados = status;
        // Marking comes after the moves, so an order is not flagged as written while its files are
        // unfinished. The null connection makes TPedidos use one made for this call.
        if (gConfig.usaNotaFiscal) {
            gPedidos->retorno().salvarXml(pasta / "stillCommit.xml");
            TPedidos commit;
            commit.ComitarAndroidLeu(gConexao ? gConexao->Cnpj() : std::string(), numeros, nullptr);
        }
        r.ok = true;
    } catch (const std::exception& e) {
        // Writing sai.txt can fail too; its own try keeps that from hiding the original error,
        // which is logged below.
        try {
            gravarSai("ERRO", "", gEmpresaAtual.load());
        } catch (const std::exception& e2) {
            logOrdensData(" ERRO: " + descreverErro(e2));
        }
        logOrdensData(" Erro: Criando arquivos DBF.");
        logOrdensData(" MSG_ERRO: " + std::string(e.what()));
        r.ok = false;
    }
    return r;
}

bool criarArquivosDBF() { return criarArquivosDBFDetalhado().ok; }

bool criarArquivosDBF(const std::function<void(const std::string&)>& mensagem) {
    try {
        // The folder is read from config.ini at each call and is independent of the monitor's
        // gPathImportAtual.
        const fs::path pasta = IniFile(caminhoConfigIni()).readString("DADOS", "PATH");
        if (existe(pasta / kPedidos.final) || existe(pasta / kItens.final) || existe(pasta / kStatus.final)) {
            if (mensagem) mensagem("Existem pedidos a serem importados");
            return false;
        }
        // Checked before any template is copied, so unread orders or items leave the folder
        // untouched.
        if (!gPedidos || !gItens) return false;
        for (const Arquivo& a : kArquivos) copiarModelo(pasta, a);
        gravarPedidos(pasta / kPedidos.trabalho, abrirRetorno(*gPedidos), Forma{false});
        gravarItens(pasta / kItens.trabalho, abrirRetorno(*gItens), Forma{false});
        DbfWriter(pasta / kStatus.trabalho).fechar();  // moved to its final name empty
        moverParaNomesFinais(pasta);
        return true;
    } catch (const std::exception&) {
        return false;  // the order desk reports only through the result (its window says "Importado com sucesso.")
    }
}

}  // namespace zarn
