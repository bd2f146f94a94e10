#include "publish/Imagens.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "base/ArquivoDuravel.h"
#include "base/ArquivoSeguro.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "net/HttpClient.h"
#include "publish/Md5.h"
#include "publish/PublicacaoFtp.h"
#include "services/EstadoTrabalhos.h"
#include "services/MonitorJobs.h"
#include "services/MonitorServices.h"

namespace zarn {

std::vector<std::string> gListaImagens;
DicionarioImagens gImagensLocais;
DicionarioImagens gImagensSite;
std::string gPastaImgVerificada;

namespace {

bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

// What opening an image of the request found.
enum class Abertura {
    Aceita,    // open, and it may be sent
    Ausente,   // nothing under that name
    Ilegivel,  // there, but it cannot be opened
    Recusada,  // not an image that may leave the machine
};

// True when the folder `pasta` (canonical) is `raiz` (canonical) or lies below it.
bool dentroDe(const std::filesystem::path& pasta, const std::filesystem::path& raiz) {
    auto [fimRaiz, fimPasta] = std::mismatch(raiz.begin(), raiz.end(), pasta.begin(), pasta.end());
    (void)fimPasta;
    return !raiz.empty() && fimRaiz == raiz.end();
}

// True when `pasta` lies in the monitor's home (where monitor.ini and log.txt are), by canonical paths.
bool naPastaDoMonitor(const std::filesystem::path& pasta) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(pasta, ec);
    if (ec) return false;
    for (const std::filesystem::path& casa : {gPastaPrograma, caminhoLog().parent_path()}) {
        if (casa.empty()) continue;
        const std::filesystem::path raiz = std::filesystem::weakly_canonical(std::filesystem::absolute(casa, ec), ec);
        if (!ec && dentroDe(real, raiz)) return true;
    }
    return false;
}

// Opens an image of the request as a file of the shared folders, and says whether it may be sent: a
// regular file reached without a link, outside the monitor's home, named as an image and starting as
// that format does. `motivo` tells why not.
Abertura abrirImagem(const std::string& caminho, ArquivoAberto& aberto, std::string& motivo) {
    namespace fs = std::filesystem;
    const fs::path arquivo(caminho);
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(arquivo, ec);
    if (ec || !fs::exists(st)) {
        motivo = ec ? ec.message() : std::strerror(ENOENT);
        return Abertura::Ausente;
    }
    if (fs::is_symlink(st)) {
        motivo = "é um link simbólico";
        return Abertura::Recusada;
    }
    if (!fs::is_regular_file(st)) {
        motivo = "não é um arquivo comum";
        return Abertura::Recusada;
    }
    const fs::path pasta = arquivo.parent_path().empty() ? fs::path(".") : arquivo.parent_path();
    if (naPastaDoMonitor(pasta)) {
        motivo = "está na pasta do monitor";
        return Abertura::Recusada;
    }
    if (!abrirRegular(arquivo, aberto, motivo))
        return motivo == "é um link simbólico" || motivo == "não é um arquivo comum" ? Abertura::Recusada
                                                                                     : Abertura::Ilegivel;
    // The file opened is the one checked: its folder, read back from the descriptor, is checked again.
    char real[4096];
    const std::string proprio = "/proc/self/fd/" + std::to_string(aberto.descritor.fd());
    const ssize_t n = ::readlink(proprio.c_str(), real, sizeof real - 1);
    if (n > 0 && naPastaDoMonitor(fs::path(std::string(real, static_cast<std::size_t>(n))).parent_path())) {
        motivo = "está na pasta do monitor";
        return Abertura::Recusada;
    }
    char inicio[16];
    ssize_t lidos = 0;
    do {
        lidos = ::pread(aberto.descritor.fd(), inicio, sizeof inicio, 0);
    } while (lidos < 0 && errno == EINTR);
    if (lidos < 0) {
        motivo = std::strerror(errno);
        return Abertura::Ilegivel;
    }
    if (!imagemReconhecida(nomeImagem(caminho), std::string_view(inicio, static_cast<std::size_t>(lidos)))) {
        motivo = "não é uma imagem jpg, jpeg, png, gif, bmp ou webp";
        return Abertura::Recusada;
    }
    return Abertura::Aceita;
}

// The log line of an image left out of the request.
void logImagemRecusada(const std::string& caminho, const std::string& motivo) {
    gravarLogData(" Erro: Imagem não enviada: " + caminho + " (" + motivo + ")");
}

// The MD5 of an open image, read from its start.
std::string md5Aberto(const ArquivoAberto& aberto, const std::string& caminho) {
    Md5 m;
    std::vector<char> bloco(256 * 1024);
    for (off_t pos = 0;;) {
        const ssize_t n = ::pread(aberto.descritor.fd(), bloco.data(), bloco.size(), pos);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw ErroArquivo("Não foi possível ler o arquivo \"" + caminho + "\": " + std::strerror(errno));
        if (n == 0) break;
        m.add(bloco.data(), static_cast<std::size_t>(n));
        pos += n;
    }
    return m.hex();
}

// One file into the company's image folder under `nome`, over a connection of its own; `enviar` stores
// it under the remote path it is given. The reports are envioFtpImg's.
bool enviarParaPastaImg(const std::string& nome, const std::string& pCnpj,
                        const std::function<void(FtpClient&, const std::string&)>& enviar) {
    if (trim(pCnpj).empty()) {
        gravarLog("Erro: Cnpj vazio");
        return false;
    }
    FtpClient& ftp = publicacaoFtp().IdFTP1;
    if (ftp.conectado()) ftp.desconectar();
    configurarFtp(ftp);
    try {
        ftp.conectar();
        if (!ftp.conectado()) return false;
        const std::string pasta = pastaFtpImagens(pCnpj);
        if (gPastaImgVerificada != pasta) {
            criarPastasFtp(ftp, pasta);
            gPastaImgVerificada = pasta;
        }
        enviar(ftp, pasta + "/" + nome);
        ftp.desconectar();
        return true;
    } catch (const std::exception& e) {
        gravarLog(std::string("Erro ao conectar: ") + e.what());
        gravarLog("Fim: " + agoraTexto());
        return false;
    }
}

// An image opened by abrirImagem into the company's image folder.
bool envioImagemAberta(const ArquivoAberto& aberto, const std::string& caminho, const std::string& pCnpj) {
    const auto tamanho = static_cast<std::uintmax_t>(aberto.info.st_size);
    return enviarParaPastaImg(nomeImagem(caminho), pCnpj, [&](FtpClient& ftp, const std::string& remoto) {
        enviarVerificado(ftp, tamanho, remoto, [&](const std::string& temporario) {
            const int fd = ::dup(aberto.descritor.fd());
            std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "rb");
            if (!f) {
                if (fd >= 0) ::close(fd);
                throw ErroArquivo("Não foi possível abrir o arquivo \"" + caminho + "\": " + std::strerror(errno));
            }
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> guarda(f, std::fclose);
            if (std::fseek(f, 0, SEEK_SET) != 0)
                throw ErroArquivo("Não foi possível ler o arquivo \"" + caminho + "\": " + std::strerror(errno));
            ftp.enviar(f, tamanho, temporario);
        });
    });
}

// The site's address for the published files: urlSite without a final "/".
std::string enderecoSite() {
    std::string u = trim(gConfig.urlSite);
    while (!u.empty() && u.back() == '/') u.pop_back();
    return u;
}

}  // namespace

std::string pastaFtpImagens(const std::string& cnpj) { return pastaFtpEmpresa(cnpj) + "/img"; }

bool criarListaImagens(const std::filesystem::path& pPath) {
    gListaImagens.clear();
    gImagensLocais.limpar();
    const std::filesystem::path pedido = pPath / "export.txt";
    if (pedidoDeDados(pedido)) return false;

    const std::vector<std::string> caminhos = lerPedidoImagens(lerArquivoRegular(pedido));
    std::vector<std::string> lista;
    DicionarioImagens locais;
    for (std::size_t k = 0; k < caminhos.size(); ++k) {
        const std::string& caminho = caminhos[k];
        if (trim(caminho).empty()) throw ErroArquivo("IMG" + std::to_string(k + 1) + ": imagem sem nome");
        // Only images leave the machine: anything else the request names is left out of it, with a line.
        ArquivoAberto aberto;
        std::string motivo;
        const Abertura a = abrirImagem(caminho, aberto, motivo);
        if (a == Abertura::Recusada) {
            logImagemRecusada(caminho, motivo);
            continue;
        }
        if (a != Abertura::Aceita) throw ErroArquivo("Não foi possível abrir o arquivo \"" + caminho + "\": " + motivo);
        std::string md5 = md5Aberto(aberto, caminho);
        locais.adicionar(nomeImagem(caminho), TRecDadosArqImg{caminho, std::move(md5)});
        lista.push_back(caminho);
    }
    gListaImagens = std::move(lista);
    gImagensLocais = std::move(locais);
    return true;
}

void atualizarImg(const std::filesystem::path& pPath, int pIDEmp) {
    TPublicacaoFtp& ftp = publicacaoFtp();
    ftp.empFtpExport = pIDEmp;
    gPastaImgVerificada.clear();
    gImagensSite.limpar();
    const std::string cnpj = gConfig.emp(pIDEmp).cnpj;

    gravarSai("INFO", "AGUARDE", pIDEmp);
    visao().progresso(true, 0, 0);

    if (!gConfig.ftpEmUso()) {
        gravarSaiFinal(Trabalho::Imagens, "ERRO", "PARAMETRO (USA FTP) NAO DEFINIDO ", pIDEmp);
        visao().mensagem("Erro: " + agoraTexto());
        visao().progresso(false, 0, 0);
        return;
    }

    try {
        // The send list: what is new or changed against the published list, or everything without one.
        std::vector<std::string> envio;
        if (downloadListaImg(pPath, cnpj)) {
            carregarListaTtxImagens(pPath, gImagensSite);
            for (const auto& [nome, local] : gImagensLocais.entradas()) {
                const TRecDadosArqImg* site = gImagensSite.buscar(nome);
                if (!site || site->md5 != local.md5) envio.push_back(local.nome);
            }
        } else {
            envio = gListaImagens;
        }

        criarListaTtxImagens(pPath, gImagensLocais);

        const int total = static_cast<int>(envio.size());
        visao().progresso(true, 0, total);
        bool falhou = false;
        std::vector<std::string> recusadas;  // names that stopped being images that may be sent
        for (int i = 1; i <= total; ++i) {
            const std::string& caminho = envio[i - 1];
            visao().mensagem("Enviando imagem " + std::to_string(i) + " de " + std::to_string(total));
            visao().progresso(true, i - 1, total);
            processarMensagens();
            ArquivoAberto aberto;
            std::string motivo;
            const Abertura a = abrirImagem(caminho, aberto, motivo);
            if (a == Abertura::Recusada || a == Abertura::Ilegivel) {
                logImagemRecusada(caminho, motivo);
                recusadas.push_back(nomeImagem(caminho));
                continue;
            }
            if (a == Abertura::Ausente) {
                visao().mensagem("Arquivo nao existe");
                visao().progresso(true, total, total);
                gravarSaiFinal(Trabalho::Imagens, "ERRO", std::to_string(i) + " arquivo nao existe", pIDEmp);
                processarMensagens();
                falhou = true;
                break;
            }
            if (!envioImagemAberta(aberto, caminho, cnpj)) {
                visao().mensagem("Erro de ftp");
                visao().progresso(true, total, total);
                gravarSaiFinal(Trabalho::Imagens, "ERRO", std::to_string(i) + " erro de ftp", pIDEmp);
                processarMensagens();
                falhou = true;
                break;
            }
        }

        // The published list describes images that are on the site. After a failed or missing image the
        // site's old list stays, so that the next request sends again what did not arrive, and the ERP
        // keeps the error in sai.txt.
        if (falhou) {
            gravarLog(" ERRO: Imagens da empresa " + std::to_string(pIDEmp) +
                      " não enviadas; listaImg.txt não publicada");
            visao().progresso(false, 0, 0);
            return;
        }
        if (!recusadas.empty()) {
            // The list names only what the site has been given.
            DicionarioImagens enviadas;
            for (const auto& [nome, dados] : gImagensLocais.entradas())
                if (std::find(recusadas.begin(), recusadas.end(), nome) == recusadas.end())
                    enviadas.adicionar(nome, dados);
            gImagensLocais = std::move(enviadas);
            criarListaTtxImagens(pPath, gImagensLocais);
        }
        if (!envioFtpImg(pPath / "listaImg.txt", cnpj)) {
            visao().mensagem("Erro de ftp");
            gravarSaiFinal(Trabalho::Imagens, "ERRO", "listaImg.txt erro de ftp", pIDEmp);
            visao().progresso(false, 0, 0);
            return;
        }
        visao().mensagem("Atualizado: " + agoraTexto());
        gravarSaiFinal(Trabalho::Imagens, "OK", "IMAGENS ATUALIZADAS", pIDEmp);
    } catch (const std::exception& e) {
        // A published list that cannot be read, or listaImg.txt that cannot be written: the ERP is told,
        // instead of being left with "AGUARDE".
        gravarSaiFinal(Trabalho::Imagens, "ERRO", e.what(), pIDEmp);
        visao().progresso(false, 0, 0);
        throw;
    }
    visao().progresso(false, 0, 0);
}

bool downloadListaImg(const std::filesystem::path& pPath, const std::string& pCnpj) {
    const std::string site = enderecoSite();
    if (site.empty()) return false;
    HttpClient http;
    http.definirTempoConexao(gConfig.limites.conexao * 1000L);
    http.definirTempoOcioso(gConfig.limites.ocioso * 1000L);
    http.definirTempoTotal(gConfig.limites.total * 1000L);
    http.definirTamanhoMaximo(static_cast<std::int64_t>(gConfig.tamanhoMaxListaImg) * 1024 * 1024);
    http.definirCa(gConfig.siteCA);
    // Streamed into a new file that replaces the local copy only when it arrived whole.
    const RespostaHttp r =
        http.getArquivo(site + "/ftpclientes/" + pCnpj + "/img/listaImg.txt", pPath / "listaImg.txt");
    // A site that went silent or trickles, a list past its limit, a redirect off https: the job ends
    // rather than publishing blind, and the local copy stays as it was.
    if (r.tamanhoExcedido)
        throw ErroHttp("listaImg.txt do site recusada: passa do limite de " +
                       std::to_string(gConfig.tamanhoMaxListaImg) +
                       " MB (CONFIG/tamanhoMaxListaImg); a cópia local ficou como estava. " + r.erro);
    if (r.redirecionamentoRecusado)
        throw ErroHttp("listaImg.txt do site recusada: o endereço https redirecionou para " + r.destinoRecusado +
                       ", sem TLS. " + r.erro);
    if (r.tempoEsgotado) throw ErroHttp(r.erro);
    return r.ok();
}

void carregarListaTtxImagens(const std::filesystem::path& pPath, DicionarioImagens& pList) {
    const std::filesystem::path arquivo = pPath / "listaImg.txt";
    if (!existe(arquivo)) return;
    std::string texto;
    try {
        texto = lerArquivoRegular(arquivo);  // a link under its name is refused, never read through
    } catch (const ErroArquivo& e) {
        // Read as an empty list: every image of the request is sent.
        gravarLogData(" ERRO: Lista de imagens não lida: " + std::string(e.what()));
        return;
    }
    // A name the site's list holds twice is the site's slip: its first line counts, and the log says so.
    const std::vector<std::string> repetidos = lerListaImg(texto, pList);
    if (repetidos.empty()) return;
    std::string nomes;
    for (const std::string& n : repetidos) nomes += (nomes.empty() ? "" : ", ") + n;
    gravarLogData(" Aviso: listaImg.txt do site com nome de imagem repetido (vale a primeira linha): " + nomes);
}

void criarListaTtxImagens(const std::filesystem::path& pPath, const DicionarioImagens& pList) {
    escreverArquivoDuravel(pPath / "listaImg.txt", textoListaImg(pList));
}

bool envioFtpImg(const std::filesystem::path& pArq, const std::string& pCnpj) {
    if (!existe(pArq)) return false;
    return enviarParaPastaImg(nomeImagem(pArq.string()), pCnpj,
                              [&](FtpClient& ftp, const std::string& remoto) { enviarVerificado(ftp, pArq, remoto); });
}

}  // namespace zarn
