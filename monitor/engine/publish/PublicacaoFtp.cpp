#include "publish/PublicacaoFtp.h"

#include <chrono>
#include <limits>

#include "base/ArquivoDuravel.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "publish/Imagens.h"
#include "publish/Md5.h"
#include "services/MonitorServices.h"

namespace zarn {

namespace {

constexpr std::uint32_t kIntervaloRelatorioMs = 5000;

int paraBarra(std::int64_t v) {
    if (v < 0) return 0;
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

}  // namespace

std::string pastaFtpEmpresa(const std::string& cnpj) { return "/www/ftpclientes/" + cnpj; }

std::string md5Arquivo(const std::filesystem::path& arquivo) { return md5DeArquivo(arquivo); }

std::filesystem::path caminhoMatriz() { return gPastaPrograma / "matriz.txt"; }

void gravarMatriz(const std::string& texto) { escreverArquivoDuravel(caminhoMatriz(), texto + "\r\n"); }

void criarPastasFtp(FtpClient& cliente, const std::string& pasta) {
    // Servers make one level per MKD: each missing level from the root down, so a new company's first
    // upload (or image request) finds its folders whatever exists already.
    std::string nivel;
    for (size_t i = 1; i <= pasta.size(); ++i) {
        if (i < pasta.size() && pasta[i] != '/') continue;
        nivel = pasta.substr(0, i);
        if (nivel.empty() || nivel == "/" || cliente.existePasta(nivel)) continue;
        cliente.criarPasta(nivel);
    }
}

void enviarVerificado(FtpClient& cliente, const std::filesystem::path& local, const std::string& remoto,
                      const std::function<void()>& antesDeSubstituir) {
    std::error_code ec;
    const auto tamanho = std::filesystem::file_size(local, ec);
    if (ec) throw ErroFtp("Store " + remoto + ": " + ec.message());
    enviarVerificado(
        cliente, tamanho, remoto, [&](const std::string& temporario) { cliente.enviar(local, temporario); },
        antesDeSubstituir);
}

void enviarVerificado(FtpClient& cliente, std::uintmax_t tamanho, const std::string& remoto,
                      const std::function<void(const std::string&)>& enviar,
                      const std::function<void()>& antesDeSubstituir) {
    const std::string temporario = remoto + ".tmp";
    enviar(temporario);
    // The server's count of what it stored: a transfer cut on its way (and reported whole) shows here.
    const std::int64_t noServidor = cliente.tamanho(temporario);
    if (noServidor != static_cast<std::int64_t>(tamanho)) {
        try {
            cliente.apagar(temporario);
        } catch (const std::exception&) {
            // The cut copy stays under its temporary name, never under the published one.
        }
        throw ErroFtp("Store " + remoto + ": o servidor guardou " + std::to_string(noServidor) + " de " +
                      std::to_string(tamanho) + " bytes");
    }
    if (antesDeSubstituir) antesDeSubstituir();
    try {
        cliente.renomear(temporario, remoto);
    } catch (const ErroFtp&) {
        // Some servers refuse to rename over an existing file: the old one goes first.
        if (cliente.tamanho(remoto) < 0) throw;
        cliente.apagar(remoto);
        cliente.renomear(temporario, remoto);
    }
}

void configurarFtp(FtpClient& cliente) {
    FtpConfig& c = cliente.config();
    c.host = gConfig.pathFTP;
    c.porta = gConfig.portaFTP;
    c.usuario = gConfig.userFTP;
    c.senha = gConfig.senhaFTP;
    c.passivo = true;
    c.binario = true;
    // A server that accepts and goes silent, or trickles, ends the upload within these limits instead of
    // holding it.
    c.tempoConexaoMs = gConfig.limites.conexao * 1000L;
    c.tempoOciosoMs = gConfig.limites.ocioso * 1000L;
    c.tempoTotalMs = gConfig.limites.total * 1000L;
    c.tls = gConfig.ftpComTls();
    c.ca = gConfig.ftpCA;
}

TPublicacaoFtp::TPublicacaoFtp() {
    ProgressoTransferencia p;
    p.inicio = [this](std::int64_t esperado) { IdFTP1WorkBegin(esperado); };
    p.andamento = [this](std::int64_t, std::int64_t feitos) {
        IdFTP1Work(feitos);
        return 0;
    };
    p.fim = [this] { IdFTP1WorkEnd(); };
    IdFTP1.definirProgresso(std::move(p));
}

void TPublicacaoFtp::definirRelogio(std::function<std::uint32_t()> relogio) { relogio_ = std::move(relogio); }

std::uint32_t TPublicacaoFtp::agora() const {
    if (relogio_) return relogio_();
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TPublicacaoFtp::mostrarBarra() { visao().progresso(true, barraPosicao, barraMaximo); }

bool TPublicacaoFtp::envioFtp(const std::filesystem::path& pArq, const std::string& pCnpj) {
    gravarLogData(" Enviando base de dados para o FTP");
    barraPosicao = 0;
    mostrarBarra();
    visao().mensagem("Enviando base de dados para o FTP.");

    std::error_code ec;
    if (!std::filesystem::exists(pArq, ec)) {
        gravarLogData(" Erro: Arquivo nao existe -> " + pArq.string());
        ultimoErro = "arquivo não existe: " + pArq.string();
        return false;
    }
    if (trim(pCnpj).empty()) {
        gravarLogData(" Erro: Cnpj vazio");
        ultimoErro = "CNPJ vazio";
        return false;
    }

    // Raises before any connection when the checksum or matriz.txt cannot be produced.
    gravarMatriz(md5Arquivo(pArq));
    processarMensagens();

    if (IdFTP1.conectado()) IdFTP1.desconectar();
    configurarFtp(IdFTP1);

    ultimoErro.clear();
    try {
        IdFTP1.conectar();
        if (!IdFTP1.conectado()) return false;
        const auto tamanho = std::filesystem::file_size(pArq);
        BytesToTransfer = static_cast<std::uint32_t>(tamanho);

        // Each file arrives under a temporary name and is checked before it replaces the published one, so
        // the sales app never downloads a part of it and a cut upload leaves the old pair in place. The
        // old checksum goes just before the new database takes its name; the new one comes last.
        const std::string pasta = pastaFtpEmpresa(pCnpj);
        const std::string matriz = pasta + "/matriz.txt";
        criarPastasFtp(IdFTP1, pasta);
        const std::string remoto = pasta + "/" + pArq.filename().string();
        enviarVerificado(IdFTP1, pArq, remoto, [&] {
            if (IdFTP1.tamanho(matriz) >= 0) IdFTP1.apagar(matriz);
        });
        enviarVerificado(IdFTP1, caminhoMatriz(), matriz);
        IdFTP1.desconectar();
        gravarLogData(" OK: Enviado com sucesso");
        return true;
    } catch (const std::exception& e) {
        ultimoErro = e.what();
        gravarLogData(std::string("ERRO: Erro ao conectar: ") + e.what());
        return false;
    }
}

void TPublicacaoFtp::IdFTP1WorkBegin(std::int64_t esperado) {
    if (!gListaImagens.empty()) return;
    tempoDecorrido = agora();
    barraMaximo = esperado > 0 ? paraBarra(esperado) : static_cast<int>(BytesToTransfer);
    mostrarBarra();
}

void TPublicacaoFtp::IdFTP1Work(std::int64_t feitos) {
    if (!gListaImagens.empty()) return;
    barraPosicao = paraBarra(feitos);
    mostrarBarra();
    const std::uint32_t t = agora();
    if (t - tempoDecorrido > kIntervaloRelatorioMs) {
        tempoDecorrido = t;
        const std::int64_t pct = barraMaximo > 0 ? feitos * 100 / barraMaximo : 0;
        gravarSai("info", "Aguarde : FTP -> " + std::to_string(pct) + "%", empFtpExport);
    }
    processarMensagens();
}

void TPublicacaoFtp::IdFTP1WorkEnd() {
    if (!gListaImagens.empty()) return;
    BytesToTransfer = 0;
    barraPosicao = 0;
    mostrarBarra();
}

TPublicacaoFtp& publicacaoFtp() {
    static TPublicacaoFtp p;
    return p;
}

int empresaDaPasta(const std::filesystem::path& pasta) {
    const auto igual = [&](const std::string& outra) {
        if (outra.empty()) return false;
        std::error_code ec;
        if (std::filesystem::equivalent(pasta, outra, ec)) return true;
        return pasta.lexically_normal() == std::filesystem::path(outra).lexically_normal();
    };
    if (igual(gConfig.emp1.path_export)) return 1;
    if (igual(gConfig.emp2.path_export)) return 2;
    return 1;
}

}  // namespace zarn
