// The export run's steps that other parts of the monitor provide: the order-status step, the upload of the
// mobile database, the site sync worker, and the configuration save after a date stamp.
#pragma once
#include <filesystem>
#include <functional>
#include <string>

#include "export/EmpresaExportacao.h"
#include "sync/TRecExportacao.h"

namespace zarn {

// Order statuses of ped_st.dbf in the company's export folder to the site, with the company's CNPJ as the
// connection's table prefix (replaces gConexao). Raises on failure.
void atualizarStatusPedExportacao(const EmpresaExportacao& empresa);

// Uploads the company's retaguarda.db with its checksum into its FTP folder, the progress reported in its
// sai.txt; true when it arrived.
bool envioFtp(const EmpresaExportacao& empresa);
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
