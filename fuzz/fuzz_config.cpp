// The monitor's settings on arbitrary monitor.ini text: the load gives values or fails with our conversion
// error only (a tempoVerific or portaFTP that is no number, a senhaFTP that does not unscramble); whatever
// it gives is in range, and a save of what it read reads back to the same values. The network keys of
// both programs' files (time limits, the database's TLS) are read from both sections too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/MonitorConfig.h"
#include "base/ParametrosRede.h"

namespace {

bool limitesValidos(const zarn::LimitesRede& l) {
    for (int s : {l.conexao, l.ocioso, l.banco})
        if (s < 1 || s > zarn::LimitesRede::kMaximoSegundos) return false;
    return true;
}

bool mesmaEmpresa(const zarn::TRecEmp& a, const zarn::TRecEmp& b) {
    return a.path_import == b.path_import && a.path_export == b.path_export && a.cnpj == b.cnpj &&
           a.produtos == b.produtos && a.clientes == b.clientes && a.usuarios == b.usuarios &&
           a.importacao == b.importacao;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto ini = zarn::IniFile::fromText(text);
    for (const char* secao : {"CONFIG", "DADOS"})
        if (!limitesValidos(zarn::lerLimitesRede(ini, secao))) __builtin_trap();
    (void)zarn::lerTlsBanco(ini);

    zarn::TRecConfig cfg;
    std::vector<std::string> avisos;
    int intervalo = 0;
    try {
        intervalo = zarn::lerConfig(ini, cfg, &avisos);
    } catch (const zarn::ErroConversao&) {
        return 0;
    }
    if (!limitesValidos(cfg.limites)) __builtin_trap();
    if (cfg.usaNotaFiscal && (intervalo < zarn::kTempoVerificMin * 1000 || intervalo > zarn::kTempoVerificMax * 1000))
        __builtin_trap();
    if (!cfg.usaNotaFiscal && intervalo != 0) __builtin_trap();
    if (cfg.tamanhoMaxLog < 1 || cfg.arquivosLog < 0) __builtin_trap();

    // Saved into a new file (with the window's usar_2 and sistemaSiteZarn) and loaded again.
    auto salvo = zarn::IniFile::fromText("");
    salvo.writeString("CONFIG", "usar_2", cfg.usarEmp2);
    salvo.writeBool("CONFIG", "sistemaSiteZarn", cfg.usaSistemaSite);
    zarn::gravarConfig(cfg, salvo);
    zarn::TRecConfig relido;
    try {
        zarn::lerConfig(zarn::IniFile::fromText(salvo.text()), relido);
    } catch (const zarn::ErroConversao&) {
        __builtin_trap();  // what the load accepted, the save wrote so that it does not load
    }
    if (!mesmaEmpresa(cfg.emp1, relido.emp1) || cfg.empresa2EmUso() != relido.empresa2EmUso() ||
        (cfg.empresa2EmUso() && !mesmaEmpresa(cfg.emp2, relido.emp2)) || cfg.exibeMensagem != relido.exibeMensagem ||
        cfg.apenasUm != relido.apenasUm || cfg.usaNotaFiscal != relido.usaNotaFiscal ||
        cfg.usaSistemaSite != relido.usaSistemaSite || cfg.tempoVerific != relido.tempoVerific ||
        cfg.usaFTP != relido.usaFTP || cfg.pathFTP != relido.pathFTP || cfg.userFTP != relido.userFTP ||
        cfg.senhaFTP != relido.senhaFTP || cfg.ftpComTls() != relido.ftpComTls() || cfg.ftpCA != relido.ftpCA)
        __builtin_trap();
    return 0;
}
