#include "base/ParametrosRede.h"

#include <algorithm>

#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {

int lerSegundos(const IniFile& ini, std::string_view secao, std::string_view chave, int padrao) {
    const std::string v = trim(ini.readString(secao, chave));
    if (v.empty()) return padrao;
    long long n = 0;
    try {
        n = paraInteiro(v);
    } catch (const ErroConversao&) {
        return padrao;
    }
    return static_cast<int>(std::clamp<long long>(n, 1, LimitesRede::kMaximoSegundos));
}

}  // namespace

int LimitesRede::maior() const { return std::max({conexao, ocioso, banco}); }

LimitesRede lerLimitesRede(const IniFile& ini, std::string_view secao) {
    LimitesRede l;
    l.conexao = lerSegundos(ini, secao, "tempoConexao", LimitesRede::kConexaoPadrao);
    l.ocioso = lerSegundos(ini, secao, "tempoOcioso", LimitesRede::kOciosoPadrao);
    l.banco = lerSegundos(ini, secao, "tempoBanco", LimitesRede::kBancoPadrao);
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
