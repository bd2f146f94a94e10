/*
 * Reads network time limits and the database's TLS choices from an IniFile section, replacing
 * unusable numbers silently. Both programs can share it because the section is a parameter of
 * lerLimitesRede, which sends each key through lerNumeroIni.
 */
#include "base/ParametrosRede.h"

#include <algorithm>

#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"

namespace zarn {

int lerNumeroIni(const IniFile& ini, std::string_view secao, std::string_view chave, int padrao, int minimo,
                 int maximo) {
    const std::string v = trim(ini.readString(secao, chave));
    if (v.empty()) return padrao;
    long long n = 0;
    try {
        // paraInteiro also throws for a number too long for long long, so that gives padrao and
        // not maximo; "5000" with a maximo of 3600 gives 3600.
        n = paraInteiro(v);
    } catch (const ErroConversao&) {
        return padrao;
    }
    return static_cast<int>(std::clamp<long long>(n, minimo, maximo));
}

// total is left out because it bounds a whole call, not a wait without progress.
int LimitesRede::maior() const { return std::max({conexao, ocioso, banco}); }

LimitesRede lerLimitesRede(const IniFile& ini, std::string_view secao) {
    LimitesRede l;
    constexpr int maximo = LimitesRede::kMaximoSegundos;
    l.conexao = lerNumeroIni(ini, secao, "tempoConexao", LimitesRede::kConexaoPadrao, 1, maximo);
    l.ocioso = lerNumeroIni(ini, secao, "tempoOcioso", LimitesRede::kOciosoPadrao, 1, maximo);
    l.banco = lerNumeroIni(ini, secao, "tempoBanco", LimitesRede::kBancoPadrao, 1, maximo);
    l.total = lerNumeroIni(ini, secao, "tempoTotal", LimitesRede::kTotalPadrao, 1, LimitesRede::kMaximoTotal);
    return l;
}

TlsBanco lerTlsBanco(const IniFile& ini) {
    TlsBanco t;
    t.ativo = ini.readBool("DADOS", "SSL", false);
    t.ca = trim(ini.readString("DADOS", "SSL_CA"));
    t.verificar = ini.readBool("DADOS", "SSL_VERIFICAR", true);
    return t;
}

std::string textoLimite(std::string_view chave, int segundos) {
    return std::string(chave) + " = " + std::to_string(segundos) + " s";
}

}  // namespace zarn
