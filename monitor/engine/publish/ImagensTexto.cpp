/*
 * Turns the image request and the published list into an insertion-ordered dictionary and back
 * into text, and checks that a file's extension agrees with its leading bytes. The dictionary
 * pairs a vector, which keeps the order, with a hash index from name to position. The list reader
 * looks each name up before adding it, because adding a duplicate raises. All of it works on text
 * already in memory and opens no file.
 */
#include "publish/ImagensTexto.h"

#include <algorithm>

#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/TextUtil.h"

namespace zarn {

void DicionarioImagens::limpar() {
    entradas_.clear();
    indice_.clear();
}

void DicionarioImagens::adicionar(const std::string& chave, TRecDadosArqImg dados) {
    if (indice_.count(chave)) throw Erro("Nome de imagem repetido: " + chave);
    // The index stores a position, not a pointer, so it stays valid when the vector grows; entries
    // are only appended or cleared, never removed singly.
    indice_.emplace(chave, entradas_.size());
    entradas_.emplace_back(chave, std::move(dados));
}

const TRecDadosArqImg* DicionarioImagens::buscar(const std::string& chave) const {
    auto it = indice_.find(chave);
    return it == indice_.end() ? nullptr : &entradas_[it->second].second;
}

std::string nomeImagem(std::string_view caminho) {
    const std::size_t p = caminho.find_last_of("\\/:");
    return std::string(p == std::string_view::npos ? caminho : caminho.substr(p + 1));
}

std::vector<std::string> lerPedidoImagens(std::string_view textoIni) {
    const IniFile ini = IniFile::fromText(textoIni);
    std::vector<std::string> caminhos;
    for (int k = 1;; ++k) {
        const std::string secao = "IMG" + std::to_string(k);
        if (!ini.hasSection(secao)) break;
        caminhos.push_back(ini.readString(secao, "nome"));
    }
    return caminhos;
}

std::vector<std::string> lerListaImg(std::string_view texto, DicionarioImagens& destino) {
    std::vector<std::string> repetidos;
    std::size_t ini = 0;
    while (ini < texto.size()) {
        std::size_t fim = texto.find('\n', ini);
        if (fim == std::string_view::npos) fim = texto.size();
        std::string_view linha = texto.substr(ini, fim - ini);
        if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
        // Without a final newline fim is texto.size(), so this steps past the end and stops the
        // loop.
        ini = fim + 1;
        const std::vector<std::string> partes = split(linha, '|');
        if (partes.size() < 3) continue;
        // Names already in destino before the call count as repeated too.
        if (destino.buscar(partes[0])) {
            if (std::find(repetidos.begin(), repetidos.end(), partes[0]) == repetidos.end())
                repetidos.push_back(partes[0]);
            continue;
        }
        destino.adicionar(partes[0], TRecDadosArqImg{partes[1], partes[2]});
    }
    return repetidos;
}

bool imagemReconhecida(std::string_view nome, std::string_view inicio) {
    const std::size_t ponto = nome.rfind('.');
    if (ponto == std::string_view::npos) return false;
    const std::string ext = lower(nome.substr(ponto + 1));
    auto comeca = [&](std::string_view magico, std::size_t em = 0) {
        // The length test comes first: substr raises when em lies past the end, and a short file
        // must simply fail.
        return inicio.size() >= em + magico.size() && inicio.substr(em, magico.size()) == magico;
    };
    using namespace std::string_view_literals;
    if (ext == "jpg" || ext == "jpeg") return comeca("\xFF\xD8\xFF"sv);
    if (ext == "png") return comeca("\x89PNG\r\n\x1A\n"sv);
    if (ext == "gif") return comeca("GIF87a"sv) || comeca("GIF89a"sv);
    if (ext == "bmp") return comeca("BM"sv);
    // Bytes 4 to 7 hold the RIFF size and vary, so only 0 to 3 and 8 to 11 are compared.
    if (ext == "webp") return comeca("RIFF"sv) && comeca("WEBP"sv, 8);
    return false;
}

std::string textoListaImg(const DicionarioImagens& lista) {
    std::string s;
    for (const auto& [chave, dados] : lista.entradas()) s += chave + "|" + dados.nome + "|" + dados.md5 + "\r\n";
    return s;
}

}  // namespace zarn
