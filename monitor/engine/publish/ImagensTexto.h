// The texts of the image publication: the image request (the IMG1, IMG2 ... sections of export.txt), the
// image list listaImg.txt ("name|path|md5" lines), and the dictionary of images they fill.
// Depends on the core library only.
#pragma once
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zarn {

// One image: the full local path as the request gives it, and the MD5 of the file.
struct TRecDadosArqImg {
    std::string nome;
    std::string md5;
};

// Images keyed by file name (case-sensitive), handed out in the order they were added.
class DicionarioImagens {
public:
    using Entrada = std::pair<std::string, TRecDadosArqImg>;

    void limpar();
    // Raises Erro when the name is already there (the dictionary is left unchanged).
    void adicionar(const std::string& chave, TRecDadosArqImg dados);
    const TRecDadosArqImg* buscar(const std::string& chave) const;  // nullptr when absent
    std::size_t tamanho() const { return entradas_.size(); }
    bool vazio() const { return entradas_.empty(); }
    const std::vector<Entrada>& entradas() const { return entradas_; }

private:
    std::vector<Entrada> entradas_;
    std::unordered_map<std::string, std::size_t> indice_;
};

// The file-name part of an image path: what follows its last "\", "/" or ":".
std::string nomeImagem(std::string_view caminho);

// The `nome` of the sections IMG1, IMG2, ... of an image request, in order, up to the first missing
// number (a section without the key gives ""). Section and key names compare without regard to case.
std::vector<std::string> lerPedidoImagens(std::string_view textoIni);

// The lines of listaImg.txt with at least three "|"-separated parts, as name -> (path, md5); shorter lines
// are skipped. A name that occurs again keeps its first line; the names repeated are returned, once each.
std::vector<std::string> lerListaImg(std::string_view texto, DicionarioImagens& destino);

// True when `nome` ends in an image extension (jpg, jpeg, png, gif, bmp, webp, in any case) and `inicio`,
// the first bytes of the file (12 or more when the file has them), starts as that format does.
bool imagemReconhecida(std::string_view nome, std::string_view inicio);

// listaImg.txt for a dictionary: one "name|path|md5" line per entry, each ending in CR LF.
std::string textoListaImg(const DicionarioImagens& lista);

}  // namespace zarn
