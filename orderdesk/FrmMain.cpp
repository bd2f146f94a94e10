/*
 * Lists a company's orders and leads to their items, the catalogue, the settings and the
 * conversion. verificarPedidos starts a worker that shares gPedidos, gItens and gConexao with this
 * window; this thread serves events until gImportacaoFinalizada is set, while ponte_ brings the
 * list to aoMostrarLista and aoAbrirLista. "Cancelar" ends the wait, not the worker, and
 * tmrFimListagem_ then completes the listing later. The shared objects may be replaced only while
 * listagemEmAndamento() is false, and finalizarListagem must follow the worker's end to allow the
 * details and the conversion.
 */
#include "FrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Buscas.h"
#include "FrmBaseDados.h"
#include "FrmConfig.h"
#include "FrmItens.h"
#include "MessageBox.h"
#include "ModeloDataSet.h"
#include "Moldura.h"
#include "PonteGrade.h"
#include "TextoExterno.h"
#include "base/FormaPrograma.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "db/DataSet.h"
#include "db/DataSetFiltro.h"
#include "orders/ConjuntoArquivosPedidos.h"
#include "orders/ImportState.h"
#include "orders/ImportWorker.h"
#include "orders/Pedidos.h"

namespace zarn {

namespace {

// Position of "Cliente" in the column list given to modelo_ in the constructor; the two must
// change together.
constexpr int kColunaCliente = 1;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A detail line: the caption and the order's text, cut to the window's width (whole in the tooltip).
RotuloLinha* linhaDetalhe(QGridLayout* g, int linha, const QString& rotulo, const char* nome, QWidget* pai) {
    g->addWidget(new QLabel(rotulo, pai), linha, 0);
    auto* v = new RotuloLinha(pai);
    v->setObjectName(nome);
    g->addWidget(v, linha, 1);
    return v;
}

}  // namespace

TfrmMain::TfrmMain(QWidget* parent) : QWidget(parent, Qt::FramelessWindowHint | Qt::Window) {
    setObjectName("frmMain");
    setWindowTitle("Listagem de pedidos");
    resize(885, 600);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    Topo topo = criarTopo(this, raiz, "Listagem de pedidos", true);
    connect(topo.btnConfig, &QToolButton::clicked, this, &TfrmMain::abrirConfiguracao);

    auto* corpo = new QVBoxLayout;
    corpo->setContentsMargins(10, 8, 10, 6);

    auto* filtros = new QHBoxLayout;
    filtros->addWidget(new QLabel("Empresa:", this));
    cbxEmpresa_ = new QComboBox(this);
    cbxEmpresa_->setObjectName("cbxEmpresa");
    cbxEmpresa_->setMinimumWidth(260);
    // A long company name does not widen the window.
    cbxEmpresa_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbxEmpresa_->setMinimumContentsLength(1);
    filtros->addWidget(cbxEmpresa_);
    filtros->addSpacing(20);
    filtros->addWidget(new QLabel("Pesquisar:", this));
    edtPesquisar_ = new QLineEdit(this);
    edtPesquisar_->setObjectName("edtPesquisar");
    filtros->addWidget(edtPesquisar_, 1);
    corpo->addLayout(filtros);

    // The grid, and the wait panel over it.
    auto* area = new QGridLayout;
    modelo_ = new ModeloDataSet({{"Pedido", "numero", 64, true},
                                 {"Cliente", "razao", 300, false},
                                 {"Valor", "total", 150, true, true},
                                 {"Data", "data", 150, true},
                                 {"Rota", "identificacao", 50, true},
                                 {"Vendedor", "usuario", 80, true}},
                                this);
    dbgPedidos_ = new QTableView(this);
    dbgPedidos_->setObjectName("dbgPedidos");
    configurarGrade(dbgPedidos_, modelo_, true);
    dbgPedidos_->installEventFilter(this);
    area->addWidget(dbgPedidos_, 0, 0);
    pnlAguarde_ = new QWidget(this);
    pnlAguarde_->setObjectName("pnlAguarde");
    pnlAguarde_->setAutoFillBackground(true);
    pnlAguarde_->setStyleSheet("#pnlAguarde { background: #fff3c4; border: 1px solid #b08800; }");
    pnlAguarde_->setFixedSize(420, 90);
    auto* la = new QVBoxLayout(pnlAguarde_);
    lblAguarde_ = new QLabel("Aguarde consultando pedidos no servidor", pnlAguarde_);
    lblAguarde_->setObjectName("lblAguarde");
    lblAguarde_->setAlignment(Qt::AlignCenter);
    QFont fa = lblAguarde_->font();
    fa.setBold(true);
    lblAguarde_->setFont(fa);
    // The blinking text keeps its room while hidden, so that "Cancelar" stays where it is.
    QSizePolicy pa = lblAguarde_->sizePolicy();
    pa.setRetainSizeWhenHidden(true);
    lblAguarde_->setSizePolicy(pa);
    la->addWidget(lblAguarde_);
    btnCancelar_ = new QPushButton("Cancelar", pnlAguarde_);
    btnCancelar_->setObjectName("btnCancelar");
    la->addWidget(btnCancelar_, 0, Qt::AlignHCenter);
    area->addWidget(pnlAguarde_, 0, 0, Qt::AlignCenter);
    pnlAguarde_->hide();
    corpo->addLayout(area, 1);

    auto* detalhes = new QGridLayout;
    detalhes->setColumnStretch(1, 1);
    detalhes->setHorizontalSpacing(6);
    lblPrazo_ = linhaDetalhe(detalhes, 0, "Prazo.........:", "lblPrazo", this);
    lblPagamento_ = linhaDetalhe(detalhes, 1, "Pagamento.:", "lblPagamento", this);
    lblObs_ = linhaDetalhe(detalhes, 2, QString::fromUtf8("Observação:"), "lblObs", this);
    corpo->addLayout(detalhes);

    auto* botoes = new QHBoxLayout;
    btnVerificarPedidos_ = new QPushButton("F12 - Verificar pedidos", this);
    btnVerificarPedidos_->setObjectName("btnVerificarPedidos");
    btnVerificarBase_ = new QPushButton("F10 - Verificar base de dados", this);
    btnVerificarBase_->setObjectName("btnVerificarBase");
    btnConverter_ = new QPushButton("F11 - Converter para o Trivo", this);
    btnConverter_->setObjectName("btnConverter");
    btnConverter_->hide();  // the conversion is reached with the F11 key
    btnMensagens_ = new QPushButton("F8 - Mensagens", this);
    btnMensagens_->setObjectName("btnMensagens");
    btnMensagens_->setEnabled(false);
    btnMensagens_->hide();
    for (QPushButton* b : {btnVerificarPedidos_, btnVerificarBase_, btnConverter_, btnMensagens_}) {
        // A click on a button leaves the keyboard focus where it was, in the grid or the search
        // field.
        b->setFocusPolicy(Qt::NoFocus);
        b->setMinimumHeight(32);
        botoes->addWidget(b);
    }
    botoes->addStretch(1);
    corpo->addLayout(botoes);
    raiz->addLayout(corpo, 1);

    auto* rodape = new QWidget(this);
    rodape->setObjectName("pnlRodape");
    rodape->setStyleSheet("#pnlRodape { background: #dfe6ee; }");
    rodape->setAutoFillBackground(true);
    auto* lr = new QHBoxLayout(rodape);
    lr->setContentsMargins(10, 3, 10, 3);
    lblEmpresa_ = rotuloComValor(lr, rodape, "Empresa:", "lblEmpresa");
    lr->addSpacing(30);
    lblServidor_ = rotuloComValor(lr, rodape, "Servidor:", "lblServidor");
    lr->addStretch(1);
    raiz->addWidget(rodape);

    // Started after a cancelled wait: it looks every 100 ms whether the worker has ended, then
    // does what verificarPedidos would have done after its own wait.
    tmrFimListagem_ = new QTimer(this);
    tmrFimListagem_->setInterval(100);
    connect(tmrFimListagem_, &QTimer::timeout, this, [this] {
        if (listagemEmAndamento()) return;
        finalizarListagem();
        // trocarEmpresa deactivates the bridge, so a failed listing of a company no longer chosen
        // is not reported.
        if (ponte_ && ponte_->ativa() && !listaAberta()) avisarFalhaListagem(mensagemConexao());
    });

    connect(btnVerificarPedidos_, &QPushButton::clicked, this, &TfrmMain::verificarPedidos);
    connect(btnVerificarBase_, &QPushButton::clicked, this, &TfrmMain::abrirBaseDados);
    connect(btnConverter_, &QPushButton::clicked, this, &TfrmMain::converter);
    connect(btnCancelar_, &QPushButton::clicked, this, &TfrmMain::cancelar);
    connect(edtPesquisar_, &QLineEdit::textChanged, this, &TfrmMain::pesquisar);
    connect(cbxEmpresa_, &QComboBox::currentIndexChanged, this, &TfrmMain::trocarEmpresa);
    connect(dbgPedidos_, &QTableView::doubleClicked, this, &TfrmMain::abrirItens);
    // Needs the model that configurarGrade has set: giving the view another model would replace
    // this selection model, and the detail lines would stop following the rows.
    connect(dbgPedidos_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &TfrmMain::atualizarDetalhes);
    // A model reset clears the current row without emitting currentRowChanged, so the detail lines
    // need this second trigger.
    connect(modelo_, &QAbstractItemModel::modelReset, this, &TfrmMain::atualizarDetalhes);

    // The window sees keys before its controls.
    qApp->installEventFilter(this);

    frmConfig_ = new TfrmConfig(this);
}

TfrmMain::~TfrmMain() {
    qApp->removeEventFilter(this);
    // The worker's changes to the grid call into this window, so it has to end before the members
    // are destroyed.
    aguardarListagem();
}

bool TfrmMain::iniciar() {
    resize(885, height());
    if (!std::filesystem::exists(caminhoConfigIni())) {
        TfrmConfig primeira(this);
        primeira.exec();
    }
    // The file is tested again instead of the dialog's result: leaving the first configuration
    // without writing it makes iniciar return false.
    if (!std::filesystem::exists(caminhoConfigIni())) return false;
    lerIni();
    atualizarRodape();
    if (cbxEmpresa_->count() > 0) cbxEmpresa_->setCurrentIndex(0);
    return true;
}

void TfrmMain::lerIni() {
    try {
        vfConfig = lerConfigBalcao(caminhoConfigIni());
    } catch (const std::exception& e) {
        // vfConfig keeps the settings it had before the failed read, and the list of companies is
        // refilled from those.
        MessageBox::mostrar(this, MessageBox::Tipo::Erro, QString::fromUtf8(e.what()));
    }
    // Refilling the list is not a change of company: the chosen entry stays when it still exists.
    const int antes = cbxEmpresa_->currentIndex();
    {
        // clear() and addItem() change the current index; unblocked, they would run trocarEmpresa
        // and empty the order list.
        QSignalBlocker bloqueio(cbxEmpresa_);
        cbxEmpresa_->clear();
        cbxEmpresa_->addItem(q(vfConfig.NOME_EMP));
        // Entry 0 is company 1 and entry 1 is company 2; verificarPedidos and abrirBaseDados pick
        // the company by this index. A second company with a blank name is not offered.
        if (!trim(vfConfig.NOME_EMP2).empty()) cbxEmpresa_->addItem(q(vfConfig.NOME_EMP2));
        // On the first call antes is -1 and entry 0 is chosen. If entry 1 was chosen and the
        // second company is gone, the count is 1 and the choice falls back to 0.
        cbxEmpresa_->setCurrentIndex(antes >= 0 && antes < cbxEmpresa_->count() ? antes : 0);
    }
    // The signal was blocked, so a real change is passed on by hand: from 1 to 0 runs
    // trocarEmpresa, from -1 to 0 at the start does not.
    if (cbxEmpresa_->currentIndex() != antes && antes >= 0) trocarEmpresa();
}

void TfrmMain::atualizarRodape() {
    lblEmpresa_->definirTexto(q(vfConfig.NOME_EMP));
    lblServidor_->definirTexto(q(vfConfig.SERVER));
}

void TfrmMain::showEvent(QShowEvent* e) {
    if (!vfCentrado) {
        resize(885, height());
        centralizar(this);
        vfCentrado = true;
    }
    QWidget::showEvent(e);
}

// Both parts are needed: gImportacaoFinalizada alone says nothing while no worker has been
// started.
bool TfrmMain::listagemEmAndamento() const { return vfWorkerIniciado && !gImportacaoFinalizada; }

// Waits until pronto() holds or "Cancelar" sets vfCancelado, blinking the text about every 100 ms.
// Serving events in between lets the click on the button and the worker's grid changes arrive.
// Callers clear vfCancelado beforehand and test it afterwards to learn which of the two ended the
// wait.
template <class F>
void TfrmMain::esperar(F pronto) {
    while (!pronto() && !vfCancelado) {
        lblAguarde_->setVisible(!lblAguarde_->isVisible());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QApplication::processEvents();
    }
    // The loop can end in the hidden half of the blink; the next showing of the panel must start
    // with its text.
    lblAguarde_->setVisible(true);
}

// The wait for the window's end: unlike esperar, it does not give up on "Cancelar". Events are
// still served, since the worker's changes to the grid are carried out on this thread.
void TfrmMain::aguardarListagem() {
    while (listagemEmAndamento()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QApplication::processEvents();
    }
    if (vfWorkerIniciado) TTPedidos::aguardarTodos();  // the thread is past its last step
}

void TfrmMain::verificarPedidos() {
    // The waits below serve events, so F12 or the button can call this method again in the middle.
    // vfLendo turns such a call away, and each later return has to clear it.
    if (vfLendo) return;
    vfLendo = true;
    vfCancelado = false;
    if (listagemEmAndamento()) {
        // A worker left running by "Cancelar" still owns the shared objects: wait for it first.
        pnlAguarde_->show();
        pnlAguarde_->raise();
        esperar([this] { return !listagemEmAndamento(); });
        pnlAguarde_->hide();
        // Giving up here leaves the earlier worker and its list as they are; the new listing has
        // not touched anything yet.
        if (vfCancelado) {
            vfLendo = false;
            return;
        }
        // Ends the earlier listing and disconnects its connection before gConexao is replaced
        // below.
        finalizarListagem();
    }
    // A tick still pending from a cancelled listing would otherwise act on the state of the new
    // one.
    tmrFimListagem_->stop();

    // The client column.
    modelo_->definirCampo(kColunaCliente, vfConfig.NFANT ? "nFant" : "razao");
    // The previous list goes, and with it the search that filtered it: the new list shows every order.
    esvaziarLista();
    {
        // clear() would emit textChanged and run pesquisar.
        QSignalBlocker bloqueio(edtPesquisar_);
        edtPesquisar_->clear();
    }
    // Cleared before gImportacaoFinalizada goes back to false; the two together would look like a
    // running worker. It also stays false if the connection below cannot be made, so closing the
    // window then waits for nothing.
    vfWorkerIniciado = false;
    // The grid has been unbound above, so it cannot be left pointing to a list that goes with
    // these objects.
    if (gPedidos) {
        gPedidos.reset();
        gItens.reset();
    }
    gImportacaoFinalizada = false;
    // 3.
    pnlAguarde_->show();
    pnlAguarde_->raise();
    // A connection of its own for this listing.
    try {
        gConexao = std::make_unique<TConexao>();
        // No chosen entry (-1) counts as company 1, like entry 0.
        gConexao->setCnpj(cbxEmpresa_->currentIndex() <= 0 ? vfConfig.CNPJ : vfConfig.CNPJ2);
    } catch (const std::exception& e) {
        // No config.ini any more: a failed listing (no orders; the conversion stays not allowed).
        gConexao.reset();
        pnlAguarde_->hide();
        vfLendo = false;
        avisarFalhaListagem(QString::fromUtf8(e.what()));
        return;
    }
    // The worker; its two changes to the grid come back to this thread.
    ponte_ = std::make_unique<PonteGrade>([this](DataSet& d) { aoMostrarLista(d); },
                                          [this](DataSet& d) { aoAbrirLista(d); });
    // Set before the start, so that listagemEmAndamento() holds from the worker's first step. The
    // worker gets a plain pointer to the bridge: ponte_ may be replaced only after the previous
    // worker has ended, which the wait at the top ensures.
    vfWorkerIniciado = true;
    TTPedidos::iniciar(std::make_unique<TTPedidos>(ponte_.get()));
    // 6.
    esperar([] { return gImportacaoFinalizada.load(); });
    // 7.
    pnlAguarde_->hide();
    if (vfCancelado) {
        // The worker goes on and fills the grid when done; the listing ends then.
        tmrFimListagem_->start();
        vfLendo = false;
        return;
    }
    finalizarListagem();
    vfLendo = false;
    // An open list without orders is a valid answer; what is reported is a list that was not
    // opened at all.
    if (!listaAberta()) avisarFalhaListagem(mensagemConexao());
}

void TfrmMain::cancelar() { vfCancelado = true; }

bool TfrmMain::listaAberta() const {
    DataSet* d = modelo_->dados();
    return d && d->aberto();
}

QString TfrmMain::mensagemConexao() const {
    if (!gConexao) return {};
    // The connection's own account of what failed; its progress notes say nothing about a failure.
    const std::string& m = gConexao->Msg();
    // rfind with position 0 tests for a prefix: it matches at the start of the text or not at all.
    if (m.rfind("Criando componente", 0) == 0 || m.rfind("Conectado ao Servidor", 0) == 0) return {};
    return q(m);
}

void TfrmMain::avisarFalhaListagem(const QString& detalhe) {
    QString texto =
        QString::fromUtf8("Não foi possível consultar os pedidos no servidor \"%1\".").arg(q(vfConfig.SERVER));
    if (!detalhe.isEmpty()) texto += u'\n' + detalhe;
    MessageBox::mostrar(this, MessageBox::Tipo::Erro, texto);
}

void TfrmMain::aoMostrarLista(DataSet& dados) { modelo_->definirDados(&dados); }

void TfrmMain::aoAbrirLista(DataSet& dados) {
    dados.abrir();
    dados.primeiro();
    // A list that aoMostrarLista has already bound needs just a reread of its rows, which opening
    // it has changed; any other one is bound now.
    if (modelo_->dados() != &dados)
        modelo_->definirDados(&dados);
    else
        modelo_->recarregar();
    sincronizarGrade(dbgPedidos_, modelo_);
}

// Runs on this thread after the worker's end: from verificarPedidos after its wait, from
// tmrFimListagem_ after a cancelled one, or before a new listing replaces the old.
void TfrmMain::finalizarListagem() {
    tmrFimListagem_->stop();
    // The detail lines follow the grid's orders.
    vfDetalhes = true;
    atualizarDetalhes();
    // 9.
    if (gConexao) gConexao->DesConectar();
    // 10.
    DataSet* d = modelo_->dados();
    // Until this is true F11 does nothing; esvaziarLista takes the permission back together with
    // the list.
    vfConversaoPermitida = d && d->aberto() && d->quantidadeTotal() > 0;
}

// Unbinds the list without closing it. With vfDetalhes off the detail lines go blank, and they
// stay so until the next finalizarListagem.
void TfrmMain::esvaziarLista() {
    modelo_->definirDados(nullptr);
    vfConversaoPermitida = false;
    vfDetalhes = false;
    atualizarDetalhes();
}

void TfrmMain::atualizarDetalhes() {
    DataSet* d = modelo_->dados();
    // vfDetalhes is false while a worker fills the list, so records are not read for the details
    // before the listing has ended. The list is tested for null before it is used, and a
    // registroAtual() below 1 counts as no current order.
    const bool mostra = vfDetalhes && d && modelo_->linhas() > 0 && d->registroAtual() > 0;
    lblPrazo_->definirTexto(mostra ? q(d->texto("prazo")) : QString());
    lblPagamento_->definirTexto(mostra ? q(d->texto("conPag")) : QString());
    lblObs_->definirTexto(mostra ? q(d->texto("obs")) : QString());
}

void TfrmMain::trocarEmpresa() {
    // A listing still running for the other company no longer reaches the grid.
    if (ponte_ && listagemEmAndamento()) ponte_->desativar();
    if (modelo_->dados()) esvaziarLista();
}

void TfrmMain::pesquisar(const QString& texto) {
    DataSet* d = modelo_->dados();
    if (!d || !d->aberto()) return;
    const std::string t = texto.toStdString();
    // After a search that left no order, more text changes nothing; emptying the field, or leaving
    // just blanks in it, removes the filter and brings back the whole list.
    if (d->quantidade() == 0) {
        if (trim(t).empty()) {
            d->desligarFiltro();
            d->primeiro();
            modelo_->recarregar();
            sincronizarGrade(dbgPedidos_, modelo_);
        }
        return;
    }
    try {
        d->definirFiltro(filtroPedidos(t, vfConfig.NFANT));
    } catch (const std::exception&) {
        return;  // cannot happen with quoted texts; the list stays as it was
    }
    d->primeiro();
    // The name searched follows NFANT, the setting that also picks the client column, so the
    // cursor is placed by the kind of name the grid shows.
    d->localizar(vfConfig.NFANT ? "nfant" : "razao", t);
    modelo_->recarregar();
    sincronizarGrade(dbgPedidos_, modelo_);
}

void TfrmMain::abrirItens() {
    DataSet* d = modelo_->dados();
    // Reached from a double click, Enter or the picture tour, so it checks everything itself: no
    // list, no row left by the search, no items or no current order ends it silently.
    if (!d || modelo_->linhas() < 1 || !gItens || d->registroAtual() < 1) return;
    const long long numero = d->inteiro("numero");
    // The dialog keeps a reference into gItens while exec() runs; being modal, it keeps the user
    // from starting a listing that would reset gItens.
    TfrmItens itens(gItens->retorno(), numero, this);
    itens.definirTitulo(QString::fromUtf8("Pedido nº ") + q(d->texto("numero")));
    itens.exec();
}

void TfrmMain::converter() {
    if (!vfConversaoPermitida) return;
    DataSet* d = modelo_->dados();
    if (d) {
        d->desligarFiltro();  // every listed order is converted
        modelo_->recarregar();
    }
    if (!gConexao) {
        try {
            gConexao = std::make_unique<TConexao>();
        } catch (const std::exception&) {
            // The writer does not need the connection; without config.ini it fails on its own.
        }
    }
    const bool ok = criarArquivosDBF([this](const std::string& m) { MessageBox::informar(this, q(m)); });
    // After a success the list is closed and emptied, which also withdraws the permission: the
    // same orders are not converted again without a new listing. After a failure both stay, so F11
    // can be tried again.
    if (ok) {
        if (d) d->fechar();
        esvaziarLista();
        MessageBox::informar(this, QString::fromUtf8("Importado com sucesso."));
    }
    if (gConexao) gConexao->DesConectar();
}

void TfrmMain::abrirBaseDados() {
    if (trim(vfConfig.URL_SITE).empty()) {
        MessageBox::mostrar(this, MessageBox::Tipo::Aviso, QString::fromUtf8(kSemEnderecoSite));
        return;
    }
    // Not kept in a member, because the viewer deletes itself on closing. It is not modal either,
    // so several can be open; closeEvent finds them among the children.
    auto* f = new TfrmBaseDados(this);
    f->definirEmpresa(cbxEmpresa_->currentText());
    // An empty list of companies gives -1, which becomes 0, company 1.
    f->idxEmpresa = std::max(0, cbxEmpresa_->currentIndex());
    f->show();
}

void TfrmMain::abrirConfiguracao() {
    frmConfig_->exec();
    // Reread even when the dialog was left without writing; unchanged settings keep the chosen
    // company and the listed orders.
    lerIni();
    atualizarRodape();
}

// The answer true makes eventFilter swallow the key, so the control with the focus does not act on
// it as well.
bool TfrmMain::tecla(int key) {
    switch (key) {
    case Qt::Key_F10: abrirBaseDados(); return true;
    case Qt::Key_F11: converter(); return true;
    case Qt::Key_F12: verificarPedidos(); return true;
    case Qt::Key_Escape: close(); return true;
    default: return false;
    }
}

bool TfrmMain::eventFilter(QObject* obj, QEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        // Key presses also pass through the application filter on their way to a QWindow, which is
        // not a widget; the cast leaves those out.
        auto* w = qobject_cast<QWidget*>(obj);
        // The filter sees the keys of the whole application. Dialogs and catalogue viewers are
        // windows of their own, so Esc there does not close this one.
        if (w && w->window() == this) {
            auto* ke = static_cast<QKeyEvent*>(e);
            if (tecla(ke->key())) return true;
            // Enter opens the items from the grid alone; in the search field it keeps its usual
            // effect.
            if (obj == dbgPedidos_ && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)) {
                abrirItens();
                return true;
            }
        }
    }
    return QWidget::eventFilter(obj, e);
}

void TfrmMain::closeEvent(QCloseEvent* e) {
    // A running listing calls back into this window: it ends first. The wait panel says so meanwhile;
    // "Cancelar" there gives up closing.
    if (listagemEmAndamento()) {
        // A "Cancelar" from an earlier wait would otherwise end this one at once and refuse the
        // closing.
        vfCancelado = false;
        lblAguarde_->setText(QString::fromUtf8("Aguarde o fim da consulta de pedidos para fechar"));
        pnlAguarde_->show();
        pnlAguarde_->raise();
        esperar([this] { return !listagemEmAndamento(); });
        lblAguarde_->setText(QString::fromUtf8("Aguarde consultando pedidos no servidor"));
        // With vfLendo set, verificarPedidos is still waiting further down the call stack and
        // needs its panel; otherwise the panel was shown just for closing and goes.
        pnlAguarde_->setVisible(vfLendo);
        if (vfCancelado) {
            e->ignore();
            return;
        }
    }
    aguardarListagem();
    // A viewer in mid-transfer does not close at once: it cancels the transfer and closes itself
    // when that has returned.
    for (auto* f : findChildren<TfrmBaseDados*>(Qt::FindDirectChildrenOnly)) f->close();
    QWidget::closeEvent(e);
}

}  // namespace zarn
