// `sartel --status`: what an administrator needs to know of each company in use, read without taking the
// monitor's lock, starting a job or writing a file (it may run while the monitor runs): each job's last end
// (trabalhos.ini, EstadoTrabalhos), the triggers waiting in the company's folders, and the new orders
// waiting on the site. In Portuguese text, or as one JSON object for monitoring.
#pragma once
#include <cstdio>
#include <string>

namespace zarn {

// Exit statuses of the report.
inline constexpr int kStatusTudoOk = 0;      // the last run of every job ended "ok" (never run counts as fine)
inline constexpr int kStatusComErro = 1;     // some job's last run ended "erro", or trabalhos.ini cannot be read
inline constexpr int kStatusSemConfig = 78;  // monitor.ini cannot be read

// The new orders of a company on the site, counted on a connection of the monitor's settings and time
// limits, in a read-only transaction.
struct PedidosNoSite {
    bool consultado = false;  // the site answered
    long long novos = 0;
    std::string erro;  // why it could not be asked
};
PedidosNoSite contarPedidosNovos(const std::string& cnpj);

// Reads monitor.ini from the home folder (gPastaPrograma), writes the report to `out` (errors of the
// settings to `err`) and returns the exit status.
int relatorioStatus(bool json, std::FILE* out, std::FILE* err);

}  // namespace zarn
