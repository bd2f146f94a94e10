#include "PublicacaoFtp.h"

#include <chrono>
#include <limits>

#include "Imagens.h"
#include "MonitorServices.h"
#include "base/ArquivoDuravel.h"
#include "base/Errors.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/TextUtil.h"
#include "publish/Md5.h"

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

bool existeDiretorioFtp(const std::string& pasta, const FtpClient& cliente) {
    // A folder that cannot be listed is simply reported missing: the caller then tries to create it, and
    // the upload that follows reports its own error when the folder is really unusable.
    try {
        FtpClient outro(cliente.config());
        outro.conectar();
        return !outro.listar(pasta).empty();
    } catch (const std::exception&) {
        return false;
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
        return false;
    }
    if (trim(pCnpj).empty()) {
        gravarLogData(" Erro: Cnpj vazio");
        return false;
    }

    // Raises before any connection when the checksum or matriz.txt cannot be produced.
    gravarMatriz(md5Arquivo(pArq));
    processarMensagens();

    if (IdFTP1.conectado()) IdFTP1.desconectar();
    configurarFtp(IdFTP1);

    try {
        IdFTP1.conectar();
        if (!IdFTP1.conectado()) return false;
        const auto tamanho = std::filesystem::file_size(pArq);
        BytesToTransfer = static_cast<std::uint32_t>(tamanho);

        // The old checksum goes before the old database is replaced; the new one comes only after the new
        // database is complete, so the folder never shows a checksum beside a partial database.
        const std::string pasta = pastaFtpEmpresa(pCnpj);
        const std::string matriz = pasta + "/matriz.txt";
        if (IdFTP1.tamanho(matriz) > 0) IdFTP1.apagar(matriz);
        try {
            if (!existeDiretorioFtp(pasta, IdFTP1)) IdFTP1.criarPasta(pasta);
        } catch (const std::exception&) {
            // An existing empty folder cannot be created again; a folder that is really missing makes the
            // upload below fail with its own message.
        }
        const std::string remoto = pasta + "/" + pArq.filename().string();
        if (IdFTP1.tamanho(remoto) > 0) IdFTP1.apagar(remoto);
        IdFTP1.enviar(pArq, remoto);
        IdFTP1.enviar(caminhoMatriz(), matriz);
        IdFTP1.desconectar();
        gravarLogData(" OK: Enviado com sucesso");
        return true;
    } catch (const std::exception& e) {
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
