// The export run's steps that other parts of the monitor provide: the order-status step, the upload of the
// mobile database, the site sync worker, and the configuration save after a date stamp.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "sync/TRecExportacao.h"

namespace zarn {

// Order statuses of ped_st.dbf in `pasta` to the site, for company `empresa` with the company's CNPJ as
// the connection's table prefix (replaces gConexao). Raises on failure.
void atualizarStatusPedExportacao(const std::filesystem::path& pasta, int empresa, const std::string& cnpj);

// Uploads `arquivo` (retaguarda.db) with its checksum into the company's FTP folder; true when it arrived.
bool envioFtp(const std::filesystem::path& arquivo, const std::string& cnpj);
// Why the latest envioFtp() returned false.
std::string motivoEnvioFtp();

// Starts the site sync worker on its own thread for the run; the worker sets vpStop when it ends (and may
// set vpErro). The run waits for vpStop.
void iniciarSincronizacaoSite(TRecExportacao& run);

// Saves the configuration after an export step stamped company `empresa`'s date. By default monitor.ini
// is written from gConfig; the engine may put its own save in place (an empty function restores it).
void gravarConfiguracaoExportacao(int empresa);
void definirGravarConfiguracao(std::function<void(int)> f);

}  // namespace zarn
