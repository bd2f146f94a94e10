/*
 * Runs a step from its description and its callbacks: ler fills the batches, carimbar runs once
 * the last batch is concluded, and falhou decides what a failure of either of these last two does.
 * Errors from opening the table or from ler go straight to the caller.
 */
#include "export/ExecucaoPasso.h"

#include <memory>

#include "base/Errors.h"
#include "dbf/DbfReader.h"
#include "export/ExportContext.h"
#include "export/ExportStep.h"
#include "services/MonitorServices.h"

namespace zarn {

void falharPasso(std::string_view linhaErro, const std::exception& e) {
    registrarErroPasso(linhaErro, "insert into", e);
    throw Erro(e.what());
}

void executarPasso(const FormaPasso& forma, const LeituraPasso& ler, const std::function<void()>& carimbar,
                   const FalhaPasso& falhou) {
    std::unique_ptr<DbfReader> tabela = resetarEAbrir(forma.tabela, forma.dbf, forma.linhaErro);

    ProgressoLeitura progresso(forma.contarRegistros ? static_cast<int>(tabela->numeroRegistros()) : 0);
    visao().mensagem(std::string(forma.lendo));
    LoteInsercao lote(conexoesExportacao().banco, forma.insert, forma.comTransacao);
    ler(*tabela, lote, progresso);

    bool gravado = false;
    try {
        if (!forma.gravando.empty()) visao().mensagem(std::string(forma.gravando));
        progresso.marquee();
        lote.concluir();
        gravado = true;
        carimbar();
    } catch (const std::exception& e) {
        // falharPasso throws, so the next line is reached only with a falhou that is set.
        if (!falhou) falharPasso(forma.linhaErro, e);
        // If falhou returns, the step counts as finished and the caller sees no error.
        falhou(e, gravado);
    }

    tabela.reset();
}

}  // namespace zarn
