/*
 * Builds the status report in three steps: load the settings, gather one Empresa record per
 * company in use, then render the records as JSON or text. relatorioStatus drives them and stops
 * after the first if the settings cannot be read. contarPedidosNovos turns its failures into text
 * in its result, so an unreachable site leaves the rest of the report intact. The records hold
 * pointers into gConfig, the loaded job state and the trigger table, which must outlive the
 * rendering.
 */
#include "RelatorioStatus.h"

#include <mysql.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "orders/SiteNames.h"
#include "services/EstadoTrabalhos.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

// A trigger the monitor serves, in the company's export or import folder.
struct Gatilho {
    const char* nome;
    bool exportacao;      // in the export folder (else the import folder)
    const char* sentido;  // what its presence means
};
// The records refer to these entries by address, so the table must remain one object. Its order is
// also the order of the triggers in the text report.
constexpr Gatilho kGatilhos[] = {
    {"export.txt", true, "exportação pedida"},
    {"export.txt.emcurso", true, "exportação em curso ou interrompida"},
    {"import.txt", false, "importação pedida"},
    {"import.txt.emcurso", false, "importação em curso ou interrompida"},
};

// An unset folder holds no trigger; without the test the bare file name would be looked up in the
// current directory. A lookup error counts as absent.
bool presente(const std::string& pasta, const char* nome) {
    std::error_code ec;
    return !pasta.empty() && fs::exists(fs::path(pasta) / nome, ec);
}

std::string isoLocal(std::int64_t segundos) {
    const std::time_t t = static_cast<std::time_t>(segundos);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S%z", &tm);
    // The colon goes in two characters before the end: "2024-05-01T10:00:00-0300" becomes
    // "2024-05-01T10:00:00-03:00".
    std::string s = buf;  // +hhmm -> +hh:mm
    if (s.size() > 4) s.insert(s.size() - 2, ":");
    return s;
}

std::string textoHumano(std::int64_t segundos) {
    return dataHoraTexto(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(segundos)));
}

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// One company's part of the report.
struct Empresa {
    int numero = 0;
    const TRecEmp* dados = nullptr;
    // The pointers lead into the state map local to relatorioStatus, so that map must not change
    // while the records are in use.
    std::vector<std::pair<Trabalho, const FimTrabalho*>> trabalhos;  // nullptr: never run
    std::vector<const Gatilho*> gatilhos;                            // those present
    PedidosNoSite site;
    // Covers the jobs' last runs only: an unreachable site or a waiting trigger leaves it true.
    bool ok = true;
};

QJsonObject jsonEmpresa(const Empresa& e) {
    QJsonObject trabalhos;
    for (const auto& [t, f] : e.trabalhos) {
        QJsonObject o;
        o["executado"] = f != nullptr;
        // A default QJsonValue is null, so a job that never ran keeps the same keys as the others,
        // with null in them, and a reader need not test for missing keys.
        o["fim"] = f ? QJsonValue(q(isoLocal(f->fim))) : QJsonValue();
        o["fimEpoch"] = f ? QJsonValue(static_cast<qint64>(f->fim)) : QJsonValue();
        o["resultado"] = f ? QJsonValue(f->ok ? "ok" : "erro") : QJsonValue();
        o["motivo"] = f ? QJsonValue(q(f->motivo)) : QJsonValue();
        trabalhos[chaveTrabalho(t)] = o;
    }
    QJsonObject gatilhos;
    for (const Gatilho& g : kGatilhos) {
        bool achado = false;
        // Compares addresses, not names: e.gatilhos points into the same table this loop walks.
        for (const Gatilho* p : e.gatilhos) achado = achado || p == &g;
        gatilhos[g.nome] = achado;
    }
    QJsonObject site;
    site["consultado"] = e.site.consultado;
    // Null rather than 0 when the site did not answer, so that "no new orders" and "not known"
    // stay apart.
    site["novos"] = e.site.consultado ? QJsonValue(static_cast<qint64>(e.site.novos)) : QJsonValue();
    site["erro"] = e.site.consultado ? QJsonValue() : QJsonValue(q(e.site.erro));
    QJsonObject o;
    o["empresa"] = e.numero;
    o["cnpj"] = q(e.dados->cnpj);
    o["ok"] = e.ok;
    o["trabalhos"] = trabalhos;
    o["gatilhos"] = gatilhos;
    o["pedidosNoSite"] = site;
    return o;
}

void textoEmpresa(const Empresa& e, std::string& r) {
    r += "Empresa " + std::to_string(e.numero) + " (CNPJ " + e.dados->cnpj + ")\n";
    for (const auto& [t, f] : e.trabalhos) {
        r += std::string("  ") + nomeTrabalho(t) + ": ";
        if (!f) {
            r += "nunca executado\n";
            continue;
        }
        r += std::string(f->ok ? "ok" : "erro") + " em " + textoHumano(f->fim);
        if (!f->ok && !f->motivo.empty()) r += " - " + f->motivo;
        r += "\n";
    }
    r += "  Gatilhos à espera: ";
    if (e.gatilhos.empty()) r += "nenhum";
    for (std::size_t i = 0; i < e.gatilhos.size(); ++i)
        r += std::string(i ? "; " : "") + e.gatilhos[i]->nome + " (" + e.gatilhos[i]->sentido + ")";
    r += "\n  Pedidos novos no site: ";
    r += e.site.consultado ? std::to_string(e.site.novos) : "site inacessível (" + e.site.erro + ")";
    r += "\n";
}

}  // namespace

PedidosNoSite contarPedidosNovos(const std::string& cnpj) {
    PedidosNoSite r;
    // The CNPJ becomes part of a table name, which SQL cannot take as a bound parameter, so it is
    // checked before it is joined into the query and before a connection is opened.
    if (!prefixoSeguro(cnpj)) {
        r.erro = "CNPJ recusado como prefixo das tabelas do site: \"" + cnpj + "\"";
        return r;
    }
    try {
        // The import's settings, TLS and time limits; the connector directly, so that nothing (not even a
        // failed rollback) reaches log.txt.
        TConexao con(FormaConexao::Monitor);
        con.setCnpj(cnpj);
        con.abrirSeFechada();
        MYSQL* m = con.Conn();
        // Invoice mode narrows the count with a second condition, so the same tables can give a
        // smaller number when usaNotaFiscal is set.
        const std::string contagem = "select count(*) from " + nomeSite(cnpj, "pedidos") + " where statusRetorno = -1" +
                                     (gConfig.usaNotaFiscal ? " and sttrivo = 'N'" : "");
        // The || stops at the first failure, so the count is not sent if the transaction could not
        // start.
        if (mysql_query(m, "start transaction read only") != 0 || mysql_query(m, contagem.c_str()) != 0)
            throw erroConector(m);
        // The whole result is brought to the client here, which leaves the connection free for the
        // rollback below.
        MYSQL_RES* res = mysql_store_result(m);
        if (!res) throw erroConector(m);
        MYSQL_ROW linha = mysql_fetch_row(res);
        // Copied into a string because the row's memory belongs to the result freed on the next
        // line.
        const std::string valor = linha && linha[0] ? linha[0] : "0";
        mysql_free_result(res);
        mysql_rollback(m);
        r.novos = paraInteiro(valor);
        // Set last: an exception at an earlier step leaves it false, and the handler fills in the
        // reason.
        r.consultado = true;
    } catch (const std::exception& e) {
        r.erro = controlesParaEspacos(e.what());
    }
    return r;
}

int relatorioStatus(bool json, std::FILE* out, std::FILE* err) {
    const fs::path ini = caminhoMonitorIni();
    try {
        std::error_code ec;
        // Tested beforehand so that a missing file, or a folder under that name, gets a message of
        // its own.
        if (!fs::is_regular_file(ini, ec)) throw ErroArquivo("arquivo não encontrado");
        limparPastas(gConfig);
        lerConfig(IniFile(ini), gConfig);
    } catch (const std::exception& e) {
        std::fprintf(err, "sartel: %s não pôde ser lido: %s\n", ini.string().c_str(), e.what());
        return kStatusSemConfig;
    }

    const fs::path arquivo = caminhoEstadoTrabalhos();
    EstadoTrabalhos estado;
    std::string erroEstado;
    try {
        estado = lerEstadoTrabalhos(arquivo);
    } catch (const std::exception& e) {
        // Not fatal: the report goes on with an empty state, so the jobs show as never run, while
        // the kept message forces the overall result to an error.
        erroEstado = e.what();
    }

    std::vector<Empresa> empresas;
    for (int n : {1, 2}) {
        if (n == 2 && !gConfig.empresa2EmUso()) continue;
        Empresa e;
        e.numero = n;
        e.dados = &gConfig.emp(n);
        for (Trabalho t : kTrabalhos) {
            auto it = estado.find({n, t});
            // Three outcomes come from this pointer: null for never run, otherwise ok or failed.
            // Only the failed one clears the company's flag.
            const FimTrabalho* f = it == estado.end() ? nullptr : &it->second;
            if (f && !f->ok) e.ok = false;
            e.trabalhos.emplace_back(t, f);
        }
        for (const Gatilho& g : kGatilhos)
            if (presente(g.exportacao ? e.dados->path_export : e.dados->path_import, g.nome)) e.gatilhos.push_back(&g);
        // The companies are asked one after the other, so their waits for a slow site add up.
        e.site = contarPedidosNovos(e.dados->cnpj);
        empresas.push_back(std::move(e));
    }
    // One failure is enough: if company 1 exported well but its last import failed, its flag is
    // false, ok becomes false and the exit status is 1, whatever company 2 reports.
    bool ok = erroEstado.empty();
    for (const Empresa& e : empresas) ok = ok && e.ok;

    if (json) {
        QJsonObject o;
        o["ok"] = ok;
        o["arquivoEstado"] = q(arquivo.string());
        o["erroEstado"] = erroEstado.empty() ? QJsonValue() : QJsonValue(q(erroEstado));
        QJsonArray lista;
        for (const Empresa& e : empresas) lista.append(jsonEmpresa(e));
        o["empresas"] = lista;
        const QByteArray texto = QJsonDocument(o).toJson(QJsonDocument::Indented);
        std::fwrite(texto.constData(), 1, static_cast<std::size_t>(texto.size()), out);
    } else {
        std::string r;
        if (!erroEstado.empty()) r += arquivo.string() + " não pôde ser lido: " + erroEstado + "\n\n";
        for (const Empresa& e : empresas) {
            textoEmpresa(e, r);
            r += "\n";
        }
        r += ok ? "Todos os trabalhos terminaram bem.\n" : "Há trabalhos cuja última execução terminou com erro.\n";
        std::fputs(r.c_str(), out);
    }
    return ok ? kStatusTudoOk : kStatusComErro;
}

}  // namespace zarn
