/*
 * Turns an invoice result file into a record: the name gives the order, route and outcome, and for
 * a rejection the file's bytes give the message. The bytes come either from the caller or from the
 * export folder, which is looked up in the company data published under a mutex. The UTF-8 scanner
 * at the top serves both the choice of a report's code page and the cutting of texts at whole
 * characters.
 */
#include "orders/InvoiceResults.h"

#include <climits>
#include <mutex>
#include <optional>

#include "base/ArquivoSeguro.h"
#include "base/CodePage.h"
#include "base/Errors.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"

namespace zarn {

TRecArqNota gArqNota;

namespace {

std::mutex gEmpresaMutex;
std::optional<EmpresaNotas> gEmpresaPublicada;

// Length of the UTF-8 sequence that starts at s[i], or 0 when it is malformed there.
std::size_t sequenciaUtf8(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n;
    // Smallest code point that needs n bytes; a lower result is an overlong form and is refused
    // below.
    unsigned minimo;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        minimo = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        minimo = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        minimo = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    // The mask keeps the lead byte's payload bits, and each following byte adds six: E2 82 AC
    // gives 2, then 0x82, then 0x20AC.
    unsigned cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Surrogates and values above 0x10FFFF are malformed too, even when their bytes have the right
    // shape.
    if (cp < minimo || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

bool utf8Valido(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = sequenciaUtf8(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

}  // namespace

bool nomeArquivoNota(std::string_view nome) { return nome.size() >= 2 && iequals(nome.substr(0, 2), "NF"); }

// "NF123-7-ER.txt" gives pedido "123", rota "7" and status "E".
TRecArqNota lerNomeArquivoNota(std::string_view nome) {
    TRecArqNota r;
    r.nomeArq = std::string(nome);
    // The order number runs from the third character up to the first "-"; without one it is empty and
    // the rest is the whole name.
    const std::size_t d = nome.find('-');
    std::string_view resto = nome;
    if (d != std::string_view::npos) {
        // With the dash at index 2 or earlier there is no number, and d - 2 would be zero or wrap
        // around.
        if (d > 2) r.pedido = std::string(nome.substr(2, d - 2));
        resto = nome.substr(d + 1);
    }
    // The route runs up to the rest's first "-"; the kind is the two characters after it (the rest's
    // first two when it has no "-").
    const std::size_t e = resto.find('-');
    std::string_view tipo;
    if (e == std::string_view::npos) {
        tipo = resto.substr(0, 2);
    } else {
        r.rota = std::string(resto.substr(0, e));
        tipo = resto.substr(e + 1, 2);
    }
    if (tipo == "ER") {
        r.status = "E";
    } else {
        r.status = "T";
        r.mensagem = kNotaTransmitida;
    }
    return r;
}

std::string mensagemDoRelatorio(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    std::string linhas;
    linhas.reserve(bytes.size());
    for (char c : bytes)
        if (c != '\r' && c != '\n') linhas += c;
    // The test covers the whole text: one malformed sequence anywhere sends all of it through
    // cp1252.
    if (utf8Valido(linhas)) return linhas;
    return paraUtf8(linhas, CodePage::Cp1252);
}

void definirEmpresaNotas(std::string cnpj, std::string pastaExport, std::string pastaImport) {
    std::lock_guard<std::mutex> trava(gEmpresaMutex);
    gEmpresaPublicada = EmpresaNotas{std::move(cnpj), std::move(pastaExport), std::move(pastaImport)};
}

void esquecerEmpresaNotas() {
    std::lock_guard<std::mutex> trava(gEmpresaMutex);
    gEmpresaPublicada.reset();
}

// Returns a copy, so the caller's values stay whole when another thread publishes new ones. The
// mutex guards the published data, not gConfig.
EmpresaNotas empresaNotas() {
    std::lock_guard<std::mutex> trava(gEmpresaMutex);
    if (gEmpresaPublicada) return *gEmpresaPublicada;
    return EmpresaNotas{gConfig.emp1.cnpj, gConfig.emp1.path_export, gConfig.emp1.path_import};
}

std::filesystem::path caminhoArquivoNota(std::string_view nome) {
    return std::filesystem::path(empresaNotas().pasta) / std::filesystem::path(std::string(nome));
}

void lerArquivoNota(std::string_view nome) { lerArquivoNota(nome, gArqNota); }

TRecArqNota resultadoNota(std::string_view nome, std::string_view conteudo) {
    TRecArqNota r = lerNomeArquivoNota(nome);
    if (r.status == "E") r.mensagem = mensagemDoRelatorio(conteudo);
    return r;
}

// The record is built apart and moved in last, so a report that cannot be read leaves destino as
// it was.
void lerArquivoNota(std::string_view nome, TRecArqNota& destino, std::uintmax_t limite) {
    TRecArqNota r = lerNomeArquivoNota(nome);
    if (r.status == "E") r.mensagem = mensagemDoRelatorio(lerArquivoRegular(caminhoArquivoNota(nome), limite));
    destino = std::move(r);
}

int numeroDaNota(std::string_view texto) {
    const long long n = paraInteiro(texto);
    // Checked before the cast, which would otherwise change the value silently: "3000000000"
    // throws.
    if (n < INT_MIN || n > INT_MAX) throw ErroConversao("'" + std::string(texto) + "' is not a valid integer value");
    return static_cast<int>(n);
}

std::string primeirosCaracteres(std::string_view utf8, std::size_t maximo) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < maximo && i < utf8.size(); ++n) {
        const std::size_t k = sequenciaUtf8(utf8, i);
        // A malformed byte still advances by one, so the loop ends.
        i += k == 0 ? 1 : k;
    }
    return std::string(utf8.substr(0, i));
}

}  // namespace zarn
