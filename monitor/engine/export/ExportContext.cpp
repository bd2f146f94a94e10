#include "export/ExportContext.h"

#include <system_error>

#include "base/Errors.h"
#include "base/MonitorConfig.h"
#include "export/ArquivoTrabalho.h"

namespace zarn {

ConexoesExportacao& conexoesExportacao() {
    static ConexoesExportacao c;
    return c;
}

void conectarExportacao(ConexoesExportacao& cx, const EmpresaExportacao& empresa) {
    if (!cx.banco.aberto()) {
        if (empresa.arquivoTrabalho.empty()) throw ErroBanco("work file tmp_retaguarda.db not configured or not found");
        abrirArquivoTrabalho(cx.banco, empresa.arquivoTrabalho);
    }
    const std::filesystem::path pasta = pastaDaConnStr(empresa.conexaoTabelas);
    std::error_code ec;
    if (pasta.empty() || !std::filesystem::is_directory(pasta, ec))
        throw ErroArquivo("folder of the DBF tables not found: " + pasta.string());
    cx.pastaDbf = pasta;
}

void desconectarExportacao(ConexoesExportacao& cx) {
    fecharArquivoTrabalho(cx.banco);
    cx.pastaDbf.clear();
}

}  // namespace zarn
