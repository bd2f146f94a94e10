#include "FrmMonitor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "Campos.h"
#include "FaixaTitulo.h"
#include "MessageBox.h"
#include "MonitorEngine.h"
#include "TextoExterno.h"
#include "base/MonitorConfig.h"

namespace zarn {

namespace {

// The tray's image list, by index: 0 monitoring and idle, 1 working, 2 stopped.
QIcon iconeCor(const QColor& cor) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(cor);
    p.setPen(QPen(Qt::black, 2));
    p.drawEllipse(3, 3, 26, 26);
    return QIcon(pm);
}

QLabel* figura(const QColor& cor) {
    auto* l = new QLabel;
    l->setPixmap(iconeCor(cor).pixmap(24, 24));
    return l;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

constexpr int kLargura = 340;
constexpr int kAltura = 335;
constexpr int kMargemBotoes = 4;
constexpr int kEspacoBotoes = 2;  // four shares of 81 px: room for the style's 80 px buttons

}  // namespace

Tfrm_monitor::Tfrm_monitor(MonitorEngine& engine, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Window), engine_(engine), tray_(this) {
    setObjectName("frm_monitor");
    setWindowTitle("Monitor - Zarn Pedidos");
    icones_ = {iconeCor(QColor(40, 160, 60)), iconeCor(QColor(230, 170, 20)), iconeCor(QColor(200, 40, 40))};
    setWindowIcon(icones_[0]);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(2);
    // The window keeps its fixed start size even where a style asks more room for the controls.
    raiz->setSizeConstraint(QLayout::SetNoConstraint);

    // Title strip with the version and the "X", and the title bar with the two status pictures.
    FaixaTitulo topo = criarFaixaTitulo(this, "Monitor - Zarn Pedidos", "lblTitulo", "lblNome");
    lblTitulo_ = topo.texto;
    connect(topo.fechar, &QToolButton::clicked, this, &Tfrm_monitor::fechar);
    imgIniciado_ = figura(QColor(40, 160, 60));
    imgIniciado_->setObjectName("imgIniciado");
    imgParado_ = figura(QColor(200, 40, 40));
    imgParado_->setObjectName("imgParado");
    topo.barra->addWidget(imgIniciado_);
    topo.barra->addWidget(imgParado_);
    raiz->addWidget(topo.topo);

    auto* cab = new QHBoxLayout;
    cab->setContentsMargins(8, 0, 8, 0);
    cab->addWidget(new QLabel("Tabela"));
    cab->addStretch();
    cab->addWidget(new QLabel("Última atualização"));
    raiz->addLayout(cab);
    raiz->addWidget(criarGrupo("Empresa 1", 0));
    raiz->addWidget(criarGrupo("Empresa 2", 1));

    auto* botoes = new QHBoxLayout;
    botoes->setContentsMargins(kMargemBotoes, 0, kMargemBotoes, 0);
    botoes->setSpacing(kEspacoBotoes);
    btnParar_ = new QPushButton("Parar");
    btnParar_->setObjectName("btnParar");
    auto* btnXml = new QPushButton("Importar xml");
    btnXml->setObjectName("btnImportarXml");
    btnXml->setEnabled(false);
    auto* btnAtualizar = new QPushButton("Atualizar Dados");
    btnAtualizar->setObjectName("btnAtualizarDados");
    btnAtualizar->setEnabled(false);
    auto* btnConfig = new QPushButton("Configurar");
    btnConfig->setObjectName("btnConfigurar");
    // Four equal shares of the window's width, with a font that lets every caption fit its share.
    for (auto* b : {btnParar_, btnXml, btnAtualizar, btnConfig}) {
        b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        botoes->addWidget(b, 1);
    }
    caberNaLargura({btnParar_, btnXml, btnAtualizar, btnConfig},
                   (kLargura - 2 * kMargemBotoes - 3 * kEspacoBotoes) / 4);
    raiz->addLayout(botoes);
    connect(btnParar_, &QPushButton::clicked, this, [this] { engine_.acaoPararIniciar(); });
    connect(btnConfig, &QPushButton::clicked, this, [this] { engine_.acaoConfigurar(mostrarConfiguracao); });

    // The export's step messages carry file names and errors: one plain line, whole in the tooltip.
    lblMensagem_ = new RotuloLinha;
    lblMensagem_->setObjectName("lblMensagem");
    pbProgresso_ = new QProgressBar;
    pbProgresso_->setObjectName("pbProgresso");
    pbProgresso_->setVisible(false);
    raiz->addWidget(lblMensagem_);
    raiz->addWidget(pbProgresso_);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(2, 0, 2, 0);
    auto* p1 = new QLabel("Zarn Sistemas - www.zarnsistemas.com.br");
    p1->setObjectName("lblStatusEmpresa");
    auto* p2 = new QLabel(" Status:");
    p2->setObjectName("lblStatusTitulo");
    lblStatus_ = new QLabel("Iniciado");  // the longer of its two texts, for the fit below
    lblStatus_->setObjectName("lblStatus");
    lblStatus_->setAlignment(Qt::AlignCenter);
    // The panels keep their widths; each font is made small enough for its text to fit.
    const std::pair<QLabel*, int> paineis[] = {{p1, 200}, {p2, 50}, {lblStatus_, 50}};
    for (auto [l, largura] : paineis) {
        l->setTextFormat(Qt::PlainText);
        l->setFrameShape(QFrame::StyledPanel);
        l->setFixedWidth(largura);
        caberNaLargura({l}, largura);
        status->addWidget(l);
    }
    lblStatus_->setText("Parado");
    raiz->addLayout(status);

    // Tray: always visible; any button opens the menu, a double click restores the window.
    menu_.addAction("Restaurar", this, &Tfrm_monitor::restaurar);
    // "Fechar" ends the program at once: a quit would first ask this window to close, which it refuses.
    menu_.addAction("Fechar", qApp, [] { QCoreApplication::exit(0); });
    tray_.setToolTip("Sartel");
    iconeBandeja(2);
    connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            restaurar();
        else
            menu_.popup(QCursor::pos());
    });
    tray_.show();

    // Creation: the title strip takes the version.
    lblTitulo_->setText("Zarn Sistemas e Automação - v2018.143");
    resize(kLargura, kAltura);
}

QWidget* Tfrm_monitor::criarGrupo(const QString& titulo, int empresa) {
    auto* g = new QGroupBox(titulo);
    g->setObjectName(QString("grpEmpresa%1").arg(empresa + 1));
    auto* grid = new QGridLayout(g);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(0);
    const char* nomes[] = {"Clientes: .........", "Produtos: ........", "Usuários: ........", "Importação: ....."};
    const char* chaves[] = {"Clientes", "Produtos", "Usuarios", "Importacao"};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(nomes[i]), i, 0);
        // The dates come from monitor.ini, which anyone may edit: plain text.
        auto* d = new RotuloLinha;
        d->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        d->setObjectName(QString("lblData%1%2").arg(chaves[i]).arg(empresa + 1));
        grid->addWidget(d, i, 1, Qt::AlignRight);
        datas_[empresa][i] = d;
    }
    return g;
}

void Tfrm_monitor::iconeBandeja(int indice) {
    if (indice < 0 || indice > 2 || indice == icone_) return;
    icone_ = indice;
    tray_.setIcon(icones_[indice]);
}

void Tfrm_monitor::balao(const std::string& texto) {
    tray_.showMessage("Sartel", q(texto), QSystemTrayIcon::Information, 500);
    // The engine often sleeps or works on right after a balloon: it is painted first.
    QCoreApplication::processEvents();
}

void Tfrm_monitor::estadoMonitor(bool iniciado) {
    lblStatus_->setText(iniciado ? "Iniciado" : "Parado");
    btnParar_->setText(iniciado ? "Parar" : "Iniciar");
    imgIniciado_->setVisible(iniciado);
    imgParado_->setVisible(!iniciado);
}

void Tfrm_monitor::datasEmpresa(int empresa, const TRecEmp* emp) {
    if (empresa < 1 || empresa > 2) return;
    auto& l = datas_[empresa - 1];
    l[0]->definirTexto(emp ? q(emp->clientes) : QString());
    l[1]->definirTexto(emp ? q(emp->produtos) : QString());
    l[2]->definirTexto(emp ? q(emp->usuarios) : QString());
    l[3]->definirTexto(emp ? q(emp->importacao) : QString());
}

void Tfrm_monitor::mensagem(const std::string& texto) { lblMensagem_->definirTexto(q(texto)); }

void Tfrm_monitor::progresso(bool visivel, int posicao, int maximo) {
    pbProgresso_->setVisible(visivel);
    if (maximo > 0) pbProgresso_->setMaximum(maximo);
    pbProgresso_->setValue(posicao);
}

void Tfrm_monitor::caixaMensagem(const std::string& texto) {
    MessageBox::mostrar(this, MessageBox::Tipo::Informacao, q(texto), "Sartel");
}

void Tfrm_monitor::restaurar() {
    showNormal();
    raise();
    activateWindow();
}

void Tfrm_monitor::fechar() {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
    engine_.acaoFechar();
}

void Tfrm_monitor::mostrarPorOutraExecucao() {
    restaurar();
    engine_.acaoMostradaPorOutraExecucao();
}

void Tfrm_monitor::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!primeiraVez_) return;
    primeiraVez_ = false;
    if (auto* tela = screen()) move(tela->availableGeometry().center() - rect().center());
    resize(kLargura, kAltura);
    // The start-up sequence runs once the window is on screen.
    QMetaObject::invokeMethod(
        this, [this] { engine_.primeiraExibicao(); }, Qt::QueuedConnection);
}

void Tfrm_monitor::closeEvent(QCloseEvent* e) {
    e->ignore();
    fechar();
}

void Tfrm_monitor::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        fechar();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace zarn
