/*
 * Downloads one company's catalogue and shows its products and clients in two searchable grids.
 * The constructor builds the window and starts a timer whose first tick runs baixar, which fills
 * catalogo_ and binds both grid models to it. The transfer runs on the window's own thread and
 * serves events meanwhile, so the window can be asked to close in the middle: closeEvent then just
 * sets fecharDepois_ and cancels, and baixar closes the window after the transfer has returned.
 * pesquisar filters the list of the visible tab.
 */
#include "FrmBaseDados.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Buscas.h"
#include "ConfigBalcao.h"
#include "MessageBox.h"
#include "ModeloDataSet.h"
#include "Moldura.h"
#include "TextoExterno.h"
#include "base/FormaPrograma.h"
#include "net/HttpClient.h"
#include "orders/SiteNames.h"

namespace zarn {

TfrmBaseDados::TfrmBaseDados(QWidget* owner)
    : QWidget(owner, Qt::FramelessWindowHint | Qt::Window), http_(std::make_unique<HttpClient>()) {
    setObjectName("frmBaseDados");
    setAttribute(Qt::WA_DeleteOnClose);
    resize(886, 560);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    Topo topo = criarTopo(this, raiz, "Base de dados presente no site", false, true);
    // The close icon first drops an open HTTP connection.
    disconnect(topo.btnFechar, nullptr, this, nullptr);
    connect(topo.btnFechar, &QToolButton::clicked, this, &TfrmBaseDados::fecharIcone);

    auto* corpo = new QVBoxLayout;
    corpo->setContentsMargins(10, 8, 10, 8);
    auto* cab = new QHBoxLayout;
    lblEmpresa_ = rotuloComValor(cab, this, "EMPRESA:", "lblEmpresa");
    cab->addSpacing(30);
    lblDataBase_ = rotuloComValor(cab, this, "Data da base de dados:", "lblDataBase");
    cab->addStretch(1);
    corpo->addLayout(cab);

    edtPesquisar_ = linhaPesquisa(corpo, this);

    modProdutos_ = new ModeloDataSet({{QString::fromUtf8("Código"), "codigo", 64, true},
                                      {QString::fromUtf8("Referência"), "referencia", 90, true},
                                      {QString::fromUtf8("Descrição"), "descricao", 400, false},
                                      {"Valor", "valor", 80, true, true},
                                      {"Valor_1", "valor_1", 80, true, true},
                                      {"Valor_2", "valor_2", 80, true, true},
                                      {"Valor_3", "valor_3", 80, true, true},
                                      {"Valor_4", "valor_4", 80, true, true},
                                      {"Valor_5", "valor_5", 80, true, true}},
                                     this);
    modClientes_ = new ModeloDataSet({{QString::fromUtf8("Código"), "codigo", 64, true},
                                      {QString::fromUtf8("Razão"), "razao", 370, false},
                                      {"Nome", "nome", 370, false}},
                                     this);
    pgDados_ = new QTabWidget(this);
    pgDados_->setObjectName("pgDados");
    dbgProdutos_ = new QTableView(this);
    dbgProdutos_->setObjectName("dbgProdutos");
    configurarGrade(dbgProdutos_, modProdutos_, true);
    dbgClientes_ = new QTableView(this);
    dbgClientes_->setObjectName("dbgClientes");
    configurarGrade(dbgClientes_, modClientes_, true);
    pgDados_->addTab(dbgProdutos_, "   Produtos   ");
    pgDados_->addTab(dbgClientes_, "   Clientes   ");
    corpo->addWidget(pgDados_, 1);

    pnlAguarde_ = new QLabel("AGUARDE BUSCANDO DADOS ....", this);
    pnlAguarde_->setObjectName("pnlAguarde");
    static_cast<QLabel*>(pnlAguarde_)->setAlignment(Qt::AlignCenter);
    pnlAguarde_->setStyleSheet("background: #fff3c4; font-weight: bold; padding: 8px;");
    corpo->addWidget(pnlAguarde_);
    pbProgresso_ = new QProgressBar(this);
    pbProgresso_->setObjectName("pbProgresso");
    pbProgresso_->setValue(0);
    corpo->addWidget(pbProgresso_);
    raiz->addLayout(corpo, 1);

    // Both stay hidden until baixarBaseDados calls back from inside baixar to show them.
    pbProgresso_->hide();
    pnlAguarde_->hide();
    connect(edtPesquisar_, &QLineEdit::textChanged, this, &TfrmBaseDados::pesquisar);

    // The transfer runs on this thread; its progress reports keep the windows served meanwhile.
    ProgressoTransferencia p;
    p.inicio = [this](std::int64_t esperado) {
        // The bar counts in int, so a longer transfer is capped: 3,000,000,000 becomes
        // 2,147,483,647.
        pbProgresso_->setMaximum(static_cast<int>(std::min<std::int64_t>(esperado, INT32_MAX)));
        pbProgresso_->setValue(0);
    };
    p.andamento = [this](std::int64_t esperado, std::int64_t feitos) {
        // An expected size of 0 or less keeps the previous maximum; a maximum of 0 would turn the
        // bar into Qt's busy display.
        if (esperado > 0) pbProgresso_->setMaximum(static_cast<int>(std::min<std::int64_t>(esperado, INT32_MAX)));
        // QProgressBar ignores a value above its maximum, so the value is held there: 150 done
        // with a maximum of 100 shows 100.
        pbProgresso_->setValue(static_cast<int>(std::min<std::int64_t>(feitos, pbProgresso_->maximum())));
        // Lets the window repaint and lets closeEvent run in mid-transfer, which may set the flag
        // returned on the next line.
        QApplication::processEvents();
        return fecharDepois_ ? 1 : 0;
    };
    p.fim = [this] {
        pbProgresso_->setValue(0);
        pbProgresso_->hide();
        pnlAguarde_->hide();
    };
    http_->definirProgresso(std::move(p));

    tmrBaixar_ = new QTimer(this);
    // The delay also gives the owner time to set idxEmpresa and pastaLocal after construction;
    // baixar reads them at the tick, not before.
    tmrBaixar_->setInterval(500);
    connect(tmrBaixar_, &QTimer::timeout, this, &TfrmBaseDados::baixar);
    tmrBaixar_->start();
}

// Defined here, where HttpClient is a complete type, as the unique_ptr needs it to delete the
// client.
TfrmBaseDados::~TfrmBaseDados() = default;

void TfrmBaseDados::definirEmpresa(const QString& nome) { lblEmpresa_->definirTexto(nome); }

void TfrmBaseDados::showEvent(QShowEvent* e) {
    // Centred on the first showing alone, so that a window moved by the user stays where it was
    // put when shown again.
    if (!centrado_) {
        centralizar(this);
        centrado_ = true;
    }
    QWidget::showEvent(e);
}

void TfrmBaseDados::baixar() {
    tmrBaixar_->stop();  // once per window
    if (baixando_ || concluido_) return;
    // Set before anything below can serve events, so that a request to close meanwhile is put off
    // by closeEvent.
    baixando_ = true;

    TRecConfigBalcao cfg;
    try {
        cfg = lerConfigBalcao(caminhoConfigIni());
    } catch (const std::exception&) {
        // No readable settings: nothing to download from (shown as empty grids, like a transfer error).
    }
    nfant_ = cfg.NFANT;
    if (cfg.URL_SITE.empty()) MessageBox::mostrar(this, MessageBox::Tipo::Aviso, QString::fromUtf8(kSemEnderecoSite));
    const std::string cnpj = idxEmpresa == 0 ? cfg.CNPJ : cfg.CNPJ2;
    // This result stands when no transfer is tried: no site address, or a CNPJ that prefixoSeguro
    // refuses.
    resultado_ = ResultadoDownload::Falhou;
    // The CNPJ names a file to delete and a folder on the server: only the characters of a CNPJ.
    if (!cfg.URL_SITE.empty() && prefixoSeguro(cnpj)) {
        const std::filesystem::path pasta = pastaLocal.empty() ? std::filesystem::current_path() : pastaLocal;
        // The settings are scaled for the client: a limit of 30 is passed as 30000, a maximum size
        // of 50 as 52,428,800. The cast to 64 bits comes before the multiplication, because from
        // 2048 on the product no longer fits in 32 bits.
        http_->definirTempoConexao(cfg.limites.conexao * 1000L);
        http_->definirTempoOcioso(cfg.limites.ocioso * 1000L);
        http_->definirTempoTotal(cfg.limites.total * 1000L);
        http_->definirTamanhoMaximo(static_cast<std::int64_t>(cfg.tamanhoMaxBase) * 1024 * 1024);
        http_->definirCa(cfg.URL_SITE_CA);
        download_ = baixarBaseDados(*http_, urlBaseDados(cfg.URL_SITE, cnpj), arquivoLocalBaseDados(pasta, cnpj),
                                    catalogo_, [this] {
                                        pbProgresso_->show();
                                        pnlAguarde_->show();
                                        // Without this the bar and the panel would not be painted
                                        // before the work that follows the callback.
                                        QApplication::processEvents();
                                    });
        resultado_ = download_.resultado;
    }
    pbProgresso_->hide();
    pnlAguarde_->hide();
    // Must be cleared before the close() below, since closeEvent refuses to close while it is set.
    baixando_ = false;
    concluido_ = true;
    // The user has already asked to leave, so the grids are not filled and no message about the
    // result opens.
    if (fecharDepois_) {
        close();
        return;
    }
    // A failed download can still have data to show: with copiaAnterior set, catalogo_ holds the
    // copy downloaded before.
    if (resultado_ == ResultadoDownload::Aberto || download_.copiaAnterior) {
        lblDataBase_->definirTexto(QString::fromStdString(catalogo_.dataArq));
        modProdutos_->definirDados(&catalogo_.produtos);
        modClientes_->definirDados(&catalogo_.clientes);
        sincronizarGrade(dbgProdutos_, modProdutos_);
        sincronizarGrade(dbgClientes_, modClientes_);
    }
    switch (resultado_) {
    case ResultadoDownload::NaoEncontrado:
        MessageBox::informar(this, QString::fromUtf8("O arquivo não se encontra no servidor de dados."));
        break;
    case ResultadoDownload::Corrompido:
    case ResultadoDownload::Recusado:
    case ResultadoDownload::Interrompido: {
        // Up to three parts, each on its own line: the outcome, the reason in motivo and, when
        // older data fills the grids, a note that says so.
        QString texto =
            QString::fromUtf8(resultado_ == ResultadoDownload::Corrompido ? "Arquivo de dados está corrompido."
                              : resultado_ == ResultadoDownload::Recusado ? "Arquivo de dados recusado."
                                                                          : "Arquivo de dados não baixado.");
        texto += u'\n' + QString::fromStdString(download_.motivo);
        if (download_.copiaAnterior) texto += QString::fromUtf8("\nOs dados mostrados são os da cópia baixada antes.");
        MessageBox::mostrar(this, MessageBox::Tipo::Erro, texto);
        break;
    }
    // Aberto and Falhou end here without a message.
    default: break;
    }
}

void TfrmBaseDados::pesquisar(const QString& texto) {
    const std::string t = texto.toStdString();
    // Tab 0 is the products because the constructor adds it first; a change of the tab order must
    // change this test too. The list on the other tab keeps the filter it had.
    const bool produtos = pgDados_->currentIndex() == 0;
    DataSet& ds = produtos ? catalogo_.produtos : catalogo_.clientes;
    ModeloDataSet* m = produtos ? modProdutos_ : modClientes_;
    // Text typed before the download has opened the lists has nothing to filter.
    if (!ds.aberto() || ds.numCampos() == 0) return;
    try {
        ds.definirFiltro(produtos ? filtroProdutos(t) : filtroClientes(t, nfant_));
    } catch (const std::exception&) {
        return;  // cannot happen with quoted texts; the list stays as it was
    }
    // The filter may have hidden the current record, so the cursor goes to the first one left
    // before the model rereads the rows and the grid follows.
    ds.primeiro();
    m->recarregar();
    sincronizarGrade(produtos ? dbgProdutos_ : dbgClientes_, m);
}

// During a transfer the close() here is still refused by closeEvent, and baixar completes the
// closing.
void TfrmBaseDados::fecharIcone() {
    http_->desconectar();
    close();
}

void TfrmBaseDados::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfrmBaseDados::closeEvent(QCloseEvent* e) {
    if (baixando_) {
        // The transfer is on this window's call stack: end it, and close once it has returned.
        fecharDepois_ = true;
        http_->cancelar();
        // Accepting would let WA_DeleteOnClose delete the window while its own baixar is still
        // running.
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

}  // namespace zarn
