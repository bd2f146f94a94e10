#include "Imagens.h"

#include <fstream>
#include <sstream>

#include "MonitorJobs.h"
#include "MonitorServices.h"
#include "PublicacaoFtp.h"
#include "base/ArquivoDuravel.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "net/HttpClient.h"

namespace zarn {

std::vector<std::string> gListaImagens;
DicionarioImagens gImagensLocais;
DicionarioImagens gImagensSite;
bool gPastaImgVerificada = false;

namespace {

bool existe(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec);
}

std::string lerTudo(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw ErroArquivo("Cannot open file \"" + p.string() + "\"");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw ErroArquivo("Cannot read file \"" + p.string() + "\"");
    return s.str();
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

    const std::vector<std::string> caminhos = lerPedidoImagens(lerTudo(pedido));
    std::vector<std::string> lista;
    DicionarioImagens locais;
    for (std::size_t k = 0; k < caminhos.size(); ++k) {
        const std::string& caminho = caminhos[k];
        if (trim(caminho).empty()) throw ErroArquivo("IMG" + std::to_string(k + 1) + ": imagem sem nome");
        std::string md5 = md5Arquivo(caminho);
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
    gPastaImgVerificada = false;
    gImagensSite.limpar();
    const std::string cnpj = gConfig.emp(pIDEmp).cnpj;

    gravarSai("INFO", "AGUARDE", pIDEmp);
    visao().progresso(true, 0, 0);

    if (!gConfig.ftpEmUso()) {
        gravarSai("ERRO", "PARAMETRO (USA FTP) NAO DEFINIDO ", pIDEmp);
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
        for (int i = 1; i <= total; ++i) {
            const std::string& caminho = envio[i - 1];
            visao().mensagem("Enviando imagem " + std::to_string(i) + " de " + std::to_string(total));
            visao().progresso(true, i - 1, total);
            processarMensagens();
            if (!existe(caminho)) {
                visao().mensagem("Arquivo nao existe");
                visao().progresso(true, total, total);
                gravarSai("ERRO", std::to_string(i) + " arquivo nao existe", pIDEmp);
                processarMensagens();
                falhou = true;
                break;
            }
            if (!envioFtpImg(caminho, cnpj)) {
                visao().mensagem("Erro de ftp");
                visao().progresso(true, total, total);
                gravarSai("ERRO", std::to_string(i) + " erro de ftp", pIDEmp);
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
        if (!envioFtpImg(pPath / "listaImg.txt", cnpj)) {
            visao().mensagem("Erro de ftp");
            gravarSai("ERRO", "listaImg.txt erro de ftp", pIDEmp);
            visao().progresso(false, 0, 0);
            return;
        }
        visao().mensagem("Atualizado: " + agoraTexto());
        gravarSai("OK", "IMAGENS ATUALIZADAS", pIDEmp);
    } catch (const std::exception& e) {
        // A published list that cannot be read, or listaImg.txt that cannot be written: the ERP is told,
        // instead of being left with "AGUARDE".
        gravarSai("ERRO", e.what(), pIDEmp);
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
    lerListaImg(lerTudo(arquivo), pList);
}

void criarListaTtxImagens(const std::filesystem::path& pPath, const DicionarioImagens& pList) {
    escreverArquivoDuravel(pPath / "listaImg.txt", textoListaImg(pList));
}

bool envioFtpImg(const std::filesystem::path& pArq, const std::string& pCnpj) {
    if (!existe(pArq)) return false;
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
        if (!gPastaImgVerificada) {
            try {
                if (!existeDiretorioFtp(pasta, ftp)) ftp.criarPasta(pasta);
            } catch (const std::exception&) {
                gravarLog("Diretorio já existe");
            }
            gPastaImgVerificada = true;
        }
        ftp.enviar(pArq, pasta + "/" + nomeImagem(pArq.string()));
        ftp.desconectar();
        return true;
    } catch (const std::exception& e) {
        gravarLog(std::string("Erro ao conectar: ") + e.what());
        gravarLog("Fim: " + agoraTexto());
        return false;
    }
}

}  // namespace zarn
