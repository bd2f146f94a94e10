/*
 * Carries the order desk's settings between config.ini and TRecConfigBalcao, passing SENHA through
 * Crypt in each direction. gravarConfigBalcao does not call validarConfigBalcao, so a caller
 * wanting the check must run it before saving.
 */
#include "ConfigBalcao.h"

#include "base/Crypt.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {
constexpr const char* kSecao = "DADOS";
}

TRecConfigBalcao lerConfigBalcao(const std::filesystem::path& arquivo, bool* senhaIlegivel) {
    IniFile ini(arquivo);
    TRecConfigBalcao c;
    c.NOME_EMP = ini.readString(kSecao, "NOME_EMP");
    c.CNPJ = ini.readString(kSecao, "CNPJ");
    c.NOME_EMP2 = ini.readString(kSecao, "NOME_EMP2");
    c.CNPJ2 = ini.readString(kSecao, "CNPJ2");
    c.SERVER = ini.readString(kSecao, "SERVER");
    c.PORT = trim(ini.readString(kSecao, "PORT"));
    c.USER = ini.readString(kSecao, "USER");
    c.PATH = ini.readString(kSecao, "PATH");
    c.NFANT = ini.readBool(kSecao, "NFANT", false);
    c.URL_SITE = trim(ini.readString(kSecao, "URL_SITE"));
    c.URL_SITE_CA = trim(ini.readString(kSecao, "URL_SITE_CA"));
    const TlsBanco tls = lerTlsBanco(ini);
    c.SSL = tls.ativo;
    c.SSL_CA = tls.ca;
    c.SSL_VERIFICAR = tls.verificar;
    c.limites = lerLimitesRede(ini, kSecao);
    c.tamanhoMaxBase = lerNumeroIni(ini, kSecao, "tamanhoMaxBase", kTamanhoMaxBasePadrao, 1, kTamanhoMaxBaseMaximo);
    // Set before the attempt, so the caller's flag is definite whether or not the password can be
    // read.
    if (senhaIlegivel) *senhaIlegivel = false;
    try {
        c.SENHA = Crypt("D", ini.readString(kSecao, "SENHA"));
    } catch (const ErroConversao&) {
        // An unreadable password costs only this field; the other settings are still returned.
        c.SENHA.clear();
        if (senhaIlegivel) *senhaIlegivel = true;
    }
    return c;
}

std::string validarConfigBalcao(const TRecConfigBalcao& c) {
    // Values made only of spaces count as blank, and the format of either field is not checked.
    if (trim(c.SERVER).empty() || trim(c.CNPJ).empty()) return "O caminho do servidor e o cnpj devem ser preenchidos.";
    return {};
}

void gravarConfigBalcao(const std::filesystem::path& arquivo, const TRecConfigBalcao& c) {
    // Starts from the file's present content, which is how keys not written here survive the save.
    IniFile ini(arquivo);
    ini.writeString(kSecao, "NOME_EMP", c.NOME_EMP);
    ini.writeString(kSecao, "SERVER", c.SERVER);
    ini.writeString(kSecao, "CNPJ", c.CNPJ);
    ini.writeString(kSecao, "USER", c.USER);
    // A record read with an unreadable password holds an empty SENHA, and saving it as it is
    // replaces the stored one.
    ini.writeString(kSecao, "SENHA", Crypt("C", c.SENHA));
    ini.writeString(kSecao, "PATH", c.PATH);
    ini.writeBool(kSecao, "NFANT", c.NFANT);
    ini.writeString(kSecao, "URL_SITE", trim(c.URL_SITE));
    // Removing the key, instead of skipping it, keeps an earlier port from staying in force.
    if (trim(c.PORT).empty())
        ini.eraseKey(kSecao, "PORT");
    else
        ini.writeString(kSecao, "PORT", trim(c.PORT));
    ini.writeBool(kSecao, "SSL", c.SSL);
    ini.writeString(kSecao, "SSL_CA", trim(c.SSL_CA));
    ini.writeBool(kSecao, "SSL_VERIFICAR", c.SSL_VERIFICAR);
    // With CNPJ2 blank, what the file already holds for company 2 is left untouched.
    if (!trim(c.CNPJ2).empty()) {
        ini.writeString(kSecao, "NOME_EMP2", c.NOME_EMP2);
        ini.writeString(kSecao, "CNPJ2", c.CNPJ2);
    }
    ini.save();
}

}  // namespace zarn
