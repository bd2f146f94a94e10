/*
 * Edits the settings held in gConfig and monitor.ini through a modal window with two tabs. The
 * constructor only builds and connects the controls; showing the window runs preencher, which
 * loads the values. From there changes take two paths: the option slots write their key at once
 * through alterarIni, while the text fields wait for aoConfirmar, which checks the folders, copies
 * the template work file, saves and then starts the engine. The table buttons work with the values
 * on screen, so they can be used before saving.
 */
#include "FrmConfig.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "Campos.h"
#include "EscolherPasta.h"
#include "FaixaTitulo.h"
#include "MessageBox.h"
#include "MonitorEngine.h"
#include "base/Crypt.h"
#include "base/Errors.h"
#include "base/IniFile.h"
#include "base/LogFiles.h"
#include "base/MonitorConfig.h"
#include "base/ParametrosRede.h"
#include "base/Platform.h"
#include "base/TextUtil.h"
#include "db/Conexao.h"
#include "export/ArquivoTrabalho.h"
#include "orders/ImportState.h"
#include "orders/Pedidos.h"

namespace fs = std::filesystem;

namespace zarn {

namespace {

constexpr int kLargura = 466;
constexpr int kAltura = 497;
constexpr const char* kArquivoTrabalho = "tmp_retaguarda.db";

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }
std::string aparado(const QLineEdit* e) { return trim(s(e)); }

// The error_code overload makes an unreadable or malformed path count as "no" instead of throwing
// into a slot. A path that names a plain file is refused too.
bool pastaExiste(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(fs::path(p), ec);
}

// The log must not take the window down: a line that cannot be written is shown instead.
void registrar(const std::string& texto, bool datado) {
    try {
        datado ? gravarLogData(texto) : gravarLog(texto);
    } catch (const std::exception& e) {
        MessageBox::mostrar(nullptr, MessageBox::Tipo::Erro, q("log.txt: " + std::string(e.what())));
    }
}

// The field is created without a parent; the layout that receives it hands it to the window, which
// then deletes it. A maximo of 0 leaves Qt's own length limit, since setMaxLength(0) would let
// nothing be typed.
QLineEdit* campo(const char* nome, int maximo = 0) {
    auto* e = new QLineEdit;
    e->setObjectName(nome);
    if (maximo > 0) e->setMaxLength(maximo);
    return e;
}

QLineEdit* campoDeSenha(const char* nome) {
    auto* e = campo(nome);
    campoSenha(e);
    return e;
}

// The pattern admits zero digits, so the field may be left blank: with digitos 5 it becomes
// [0-9]{0,5}. The validator belongs to the field and goes away with it.
QLineEdit* campoNumerico(const char* nome, int digitos) {
    auto* e = campo(nome, digitos);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QString("[0-9]{0,%1}").arg(digitos)), e));
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

QPushButton* botao(const QString& texto, const char* nome) {
    auto* b = new QPushButton(texto);
    b->setObjectName(nome);
    // Inside a QDialog a push button is auto-default, and Enter in a text field would click one.
    // Turning this off keeps Enter from opening a folder chooser or creating tables.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* caixa(const QString& texto, const char* nome) {
    auto* c = new QCheckBox(texto);
    c->setObjectName(nome);
    return c;
}

}  // namespace

// No setting is read into the controls here, so the window can be built once and shown again later
// with fresh values. Widgets made without a parent are adopted when their layout is attached to
// the window.
Tfrm_config::Tfrm_config(MonitorEngine& engine, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      engine_(engine),
      modelo_(localizarModelo(fs::path(QCoreApplication::applicationDirPath().toStdString()), kArquivoTrabalho)) {
    setObjectName("frm_config");
    setWindowTitle("Configurações");
    setModal(true);

    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    raiz->addWidget(criarFaixa());

    pgcConfig_ = new QTabWidget;
    pgcConfig_->setObjectName("pgcConfig");
    pgcConfig_->addTab(criarAbaEmpresas(), "Dados para importação / exportação");
    pgcConfig_->addTab(criarAbaDiversos(), "Diversos");
    raiz->addWidget(pgcConfig_, 1);

    auto* rodape = new QWidget;
    rodape->setObjectName("pnlBotoes");
    auto* lr = new QHBoxLayout(rodape);
    lr->setContentsMargins(6, 6, 6, 6);
    auto* btnConfirmar = botao("Confirmar", "btnConfirmar");
    auto* btnCancelar = botao("Cancelar", "btnCancelar");
    lr->addStretch();
    lr->addWidget(btnConfirmar);
    lr->addWidget(btnCancelar);
    raiz->addWidget(rodape);
    connect(btnConfirmar, &QPushButton::clicked, this, &Tfrm_config::aoConfirmar);
    // Cancelling drops what was typed in the fields, but keys already written by the check box
    // slots stay in monitor.ini.
    connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(kLargura, kAltura);
}

QWidget* Tfrm_config::criarFaixa() {
    FaixaTitulo t = criarFaixaTitulo(this, "Configurações", "lblFaixa", "lblTitulo");
    connect(t.fechar, &QToolButton::clicked, this, &QDialog::reject);
    return t.topo;
}

// Takes the zero-based index into emp_, whereas the captions, object names and aoTabelas count
// from 1. Index 1 therefore builds "Empresa 2" and is the only group with the "Habilitar" box.
QWidget* Tfrm_config::criarGrupoEmpresa(int empresa) {
    const int n = empresa + 1;
    // Joins base and number, so "edtCnpj" for company 2 gives "edtCnpj2". The result is a
    // temporary QByteArray: its constData() lasts until the end of the calling statement, long
    // enough for setObjectName to copy it.
    auto nome = [n](const char* base) { return QString("%1%2").arg(base).arg(n).toLatin1(); };
    CamposEmpresa& c = emp_[empresa];

    auto* g = new QGroupBox(QString("Empresa %1").arg(n));
    g->setObjectName(nome("grpEmpresa"));
    auto* grid = new QGridLayout(g);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setVerticalSpacing(2);
    // A running row is used because company 2's check box takes row 0 and pushes the rest down:
    // its CNPJ line lands in row 5, company 1's in row 4.
    int linha = 0;
    if (empresa == 1) {
        chkHabilitar_ = caixa("Habilitar", "chkHabilitar");
        grid->addWidget(chkHabilitar_, linha++, 0, 1, 2);
        connect(chkHabilitar_, &QCheckBox::toggled, this, &Tfrm_config::aoHabilitar);
    }

    c.importacao = campo(nome("edtPathImport").constData());
    c.btnImportacao = botao("...", nome("btnPathImport").constData());
    c.exportacao = campo(nome("edtPathExport").constData());
    c.btnExportacao = botao("...", nome("btnPathExport").constData());
    grid->addWidget(new QLabel("Caminho para importação de dados:"), linha++, 0, 1, 2);
    grid->addWidget(c.importacao, linha, 0);
    grid->addWidget(c.btnImportacao, linha++, 1);
    grid->addWidget(new QLabel("Caminho para exportação de dados:"), linha++, 0, 1, 2);
    grid->addWidget(c.exportacao, linha, 0);
    grid->addWidget(c.btnExportacao, linha++, 1);
    for (QPushButton* b : {c.btnImportacao, c.btnExportacao}) b->setFixedWidth(28);
    // Capturing c by reference is sound because it names an element of the member array emp_,
    // which lives as long as the window and never moves. The field pointer is read at the click.
    connect(c.btnImportacao, &QPushButton::clicked, this, [this, &c] { aoEscolherPasta(c.importacao); });
    connect(c.btnExportacao, &QPushButton::clicked, this, [this, &c] { aoEscolherPasta(c.exportacao); });

    auto* lc = new QHBoxLayout;
    lc->setSpacing(6);
    // Input stops at 8 characters. There is no validator, so characters other than digits are
    // accepted.
    c.cnpj = campo(nome("edtCnpj").constData(), 8);
    c.cnpj->setFixedWidth(90);
    c.btnCriar = botao("Criar tabelas", nome("btnCriarTabelas").constData());
    c.btnAtualizar = botao("Aplicar Atualizações", nome("btnAplicarAtualizacoes").constData());
    lc->addWidget(new QLabel("Cnpj"));
    lc->addWidget(c.cnpj);
    lc->addStretch();
    lc->addWidget(c.btnCriar);
    lc->addWidget(c.btnAtualizar);
    grid->addLayout(lc, linha++, 0, 1, 2);
    connect(c.btnCriar, &QPushButton::clicked, this, [this, n] { aoTabelas(n, true); });
    connect(c.btnAtualizar, &QPushButton::clicked, this, [this, n] { aoTabelas(n, false); });
    return g;
}

QWidget* Tfrm_config::criarAbaEmpresas() {
    auto* aba = new QWidget;
    aba->setObjectName("tabEmpresas");
    auto* l = new QVBoxLayout(aba);
    l->setContentsMargins(6, 6, 6, 6);
    l->addWidget(criarGrupoEmpresa(0));
    l->addWidget(criarGrupoEmpresa(1));
    l->addStretch();
    // Company 2's controls follow "Habilitar" (applied again each time the window is filled).
    habilitar(emp_[1], false);
    return aba;
}

QWidget* Tfrm_config::criarAbaDiversos() {
    auto* aba = new QWidget;
    aba->setObjectName("tabDiversos");
    auto* l = new QVBoxLayout(aba);
    l->setContentsMargins(8, 6, 8, 6);
    l->setSpacing(3);

    // The invoice option is set in monitor.ini; the window only shows it.
    chkNotaFiscal_ = caixa("Usar sistema de nota fiscal pelo android", "chkNotaFiscal");
    // Disabling the box stops the user, not the program: setChecked in preencher still emits
    // toggled and runs aoNotaFiscal when the state changes.
    chkNotaFiscal_->setEnabled(false);
    l->addWidget(chkNotaFiscal_);
    connect(chkNotaFiscal_, &QCheckBox::toggled, this, &Tfrm_config::aoNotaFiscal);

    auto* lt = new QHBoxLayout;
    edtTempo_ = campoNumerico("edtTempoVerific", 6);
    edtTempo_->setFixedWidth(60);
    edtTempo_->setEnabled(false);
    // The filter lets eventFilter see this field lose the focus without a QLineEdit subclass.
    edtTempo_->installEventFilter(this);
    lt->addWidget(new QLabel("Tempo de verificação:"));
    lt->addWidget(edtTempo_);
    lt->addWidget(new QLabel("segundos"));
    lt->addStretch();
    l->addLayout(lt);

    chkSistemaSite_ = caixa("Usar sistema de pedidos pelo site Zarn", "chkSistemaSite");
    chkExibeMensagem_ = caixa("Exibe mensagens no icone do sistema", "chkExibeMensagem");
    chkApenasUm_ = caixa("Permitir executar apenas um monitor", "chkApenasUm");
    for (QCheckBox* c : {chkSistemaSite_, chkExibeMensagem_, chkApenasUm_}) l->addWidget(c);
    // Each lambda hands aoOpcao a reference to its gConfig field along with the ini key, so one
    // slot serves three boxes. A pair that doesn't match would update one option in memory and
    // another in the file.
    connect(chkSistemaSite_, &QCheckBox::toggled, this,
            [this](bool v) { aoOpcao(v, gConfig.usaSistemaSite, "sistemaSiteZarn"); });
    connect(chkExibeMensagem_, &QCheckBox::toggled, this,
            [this](bool v) { aoOpcao(v, gConfig.exibeMensagem, "exibeMensagem"); });
    connect(chkApenasUm_, &QCheckBox::toggled, this, [this](bool v) { aoOpcao(v, gConfig.apenasUm, "apenasUm"); });

    auto* ftp = new QGroupBox("  Configuração FTP  ");
    ftp->setObjectName("grpFtp");
    auto* gf = new QGridLayout(ftp);
    gf->setContentsMargins(8, 4, 8, 6);
    gf->setVerticalSpacing(2);
    chkFtp_ = caixa("Utiliza exportação por ftp", "chkFtp");
    edtPathFtp_ = campo("edtPathFtp");
    edtUserFtp_ = campo("edtUserFtp");
    edtSenhaFtp_ = campoDeSenha("edtSenhaFtp");
    // This box has no slot of its own. Its state goes into gConfig.ftpTLS only in aoConfirmar,
    // unlike "Utiliza exportação por ftp" beside it, which is written on the click.
    chkFtpTls_ = caixa("FTP com TLS", "chkFtpTls");
    gf->addWidget(chkFtp_, 0, 0);
    gf->addWidget(chkFtpTls_, 0, 1);
    gf->addWidget(new QLabel("Caminho do arquivo de exportação"), 1, 0, 1, 2);
    gf->addWidget(edtPathFtp_, 2, 0, 1, 2);
    gf->addWidget(new QLabel("Usuário FTP"), 3, 0);
    gf->addWidget(new QLabel("Senha FTP"), 3, 1);
    gf->addWidget(edtUserFtp_, 4, 0);
    gf->addWidget(edtSenhaFtp_, 4, 1);
    l->addWidget(ftp);
    for (QLineEdit* e : {edtPathFtp_, edtUserFtp_, edtSenhaFtp_}) e->setEnabled(false);
    chkFtpTls_->setEnabled(false);
    connect(chkFtp_, &QCheckBox::toggled, this, &Tfrm_config::aoUsarFtp);

    // The site database (section DADOS): saved by "Confirmar" with the other fields.
    auto* site = new QGroupBox("  Banco de dados do site  ");
    site->setObjectName("grpSite");
    auto* gs = new QGridLayout(site);
    gs->setContentsMargins(8, 4, 8, 6);
    gs->setVerticalSpacing(2);
    edtServidor_ = campo("edtServidor");
    edtPorta_ = campoNumerico("edtPorta", 5);
    edtPorta_->setFixedWidth(60);
    // Only a hint: the field's text stays empty. conexaoDaJanela supplies 3306 itself, and
    // gravarDadosSite removes the key.
    edtPorta_->setPlaceholderText("3306");
    edtUsuario_ = campo("edtUsuario");
    edtSenha_ = campoDeSenha("edtSenha");
    gs->addWidget(new QLabel("Servidor"), 0, 0);
    gs->addWidget(edtServidor_, 0, 1);
    gs->addWidget(new QLabel("Porta"), 0, 2);
    gs->addWidget(edtPorta_, 0, 3);
    gs->addWidget(new QLabel("Usuário"), 1, 0);
    gs->addWidget(edtUsuario_, 1, 1);
    gs->addWidget(new QLabel("Senha"), 1, 2);
    gs->addWidget(edtSenha_, 1, 3);
    // TLS to the site database (DADOS SSL, SSL_CA, SSL_VERIFICAR).
    chkSsl_ = caixa("Conexão segura (TLS)", "chkSsl");
    chkSslVerificar_ = caixa("Verificar o certificado", "chkSslVerificar");
    edtSslCa_ = campo("edtSslCa");
    edtSslCa_->setPlaceholderText("CA: vazio, os certificados do sistema");
    gs->addWidget(chkSsl_, 2, 0, 1, 2);
    gs->addWidget(chkSslVerificar_, 2, 2, 1, 2);
    gs->addWidget(new QLabel("CA"), 3, 0);
    gs->addWidget(edtSslCa_, 3, 1, 1, 3);
    l->addWidget(site);
    l->addStretch();
    return aba;
}

// exec() shows the window, which leads through showEvent to preencher, and runs its own event loop
// until accept() or reject().
void Tfrm_config::mostrarModal() { exec(); }

void Tfrm_config::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, for instance when the window is
    // restored. Filling again then would overwrite what the user has typed.
    if (e->spontaneous()) return;
    // The difference of the two centres is the window's top-left corner. With 1920 x 1040
    // available from (0,0), (959,519) minus (232,248) gives (727,271).
    if (auto* tela = screen()) move(tela->availableGeometry().center() - rect().center());
    preencher();
}

void Tfrm_config::preencher() {
    {
        // While blocked, setChecked cannot start the slots, which would write monitor.ini and call
        // ler_ini in the middle of the filling. The inner braces end the blocking before the
        // invoice box is set, because that one has to signal.
        const QSignalBlocker b1(chkHabilitar_), b2(chkFtp_), b3(chkSistemaSite_), b4(chkExibeMensagem_),
            b5(chkApenasUm_);
        for (int i = 0; i < 2; ++i) {
            const TRecEmp& emp = gConfig.emp(i + 1);
            emp_[i].importacao->setText(q(emp.path_import));
            emp_[i].exportacao->setText(q(emp.path_export));
            emp_[i].cnpj->setText(q(emp.cnpj));
        }
        chkHabilitar_->setChecked(trim(gConfig.usarEmp2) == "S");
        chkFtp_->setChecked(trim(gConfig.usaFTP) == "S");
        edtPathFtp_->setText(q(gConfig.pathFTP));
        edtUserFtp_->setText(q(gConfig.userFTP));
        edtSenhaFtp_->setText(q(gConfig.senhaFTP));
        chkFtpTls_->setChecked(gConfig.ftpComTls());
        chkSistemaSite_->setChecked(gConfig.usaSistemaSite);
        chkExibeMensagem_->setChecked(gConfig.exibeMensagem);
        chkApenasUm_->setChecked(gConfig.apenasUm);
        edtTempo_->setText(q(gConfig.tempoVerific));
    }
    // The invoice option's own rule runs when its state changes here (the user cannot change it).
    chkNotaFiscal_->setChecked(gConfig.usaNotaFiscal);
    // Covers the case where the box kept its state and aoNotaFiscal did not run.
    edtTempo_->setEnabled(chkNotaFiscal_->isChecked());

    // The site fields get neutral values first, with certificate checking on. If reading the file
    // throws, the window shows these instead of leftovers from an earlier showing.
    edtServidor_->clear();
    edtPorta_->clear();
    edtUsuario_->clear();
    edtSenha_->clear();
    chkSsl_->setChecked(false);
    chkSslVerificar_->setChecked(true);
    edtSslCa_->clear();
    try {
        IniFile ini(caminhoMonitorIni());
        const TlsBanco tls = lerTlsBanco(ini);
        chkSsl_->setChecked(tls.ativo);
        chkSslVerificar_->setChecked(tls.verificar);
        edtSslCa_->setText(q(tls.ca));
        edtServidor_->setText(q(ini.readString("DADOS", "SERVER")));
        edtPorta_->setText(q(trim(ini.readString("DADOS", "PORT"))));
        edtUsuario_->setText(q(ini.readString("DADOS", "USER")));
        // SENHA is kept in the file in the form Crypt gives with "C"; "D" turns it back for the
        // field.
        edtSenha_->setText(q(Crypt("D", ini.readString("DADOS", "SENHA"))));
    } catch (const std::exception& e) {
        registrar(" Erro: Lendo os dados do banco do site em monitor.ini", true);
        registrar(" Mensagem de erro:" + std::string(e.what()), true);
    }

    // Company 2 and FTP rules with their present values (this writes usar_2 and usaFTP back).
    aoHabilitar(chkHabilitar_->isChecked());
    aoUsarFtp(chkFtp_->isChecked());
    pgcConfig_->setCurrentIndex(0);
}

// Each call opens the file, lets the callback change keys and saves once. If the callback throws,
// save() is not reached and the file is left as it was. The exception ends here, so callers that
// need to know must look at the result, as aoConfirmar does.
bool Tfrm_config::alterarIni(const std::function<void(IniFile&)>& alterar) {
    try {
        IniFile ini(caminhoMonitorIni());
        alterar(ini);
        ini.save();
        return true;
    } catch (const std::exception& e) {
        registrar(" ERRO: Gravando monitor.ini", true);
        registrar(" Mensagem de erro:" + std::string(e.what()), true);
        MessageBox::mostrar(this, MessageBox::Tipo::Erro, q("Erro ao gravar monitor.ini: " + std::string(e.what())),
                            "Sartel");
        return false;
    }
}

void Tfrm_config::aviso(const QString& texto) {
    MessageBox::mostrar(this, MessageBox::Tipo::Informacao, texto, "Sartel");
}

void Tfrm_config::habilitar(CamposEmpresa& c, bool ligado) {
    // The element type is spelled out because line edits and buttons mixed in bare braces have no
    // common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{c.importacao, c.exportacao, c.cnpj, c.btnImportacao,
                                                      c.btnExportacao, c.btnCriar, c.btnAtualizar})
        w->setEnabled(ligado);
}

// Switching on writes usar_2, calls ler_ini and only then fills company 2's fields from
// gConfig.emp2; taking the texts earlier would show the values from before that call. Switching
// off empties the fields on screen but removes no folder or CNPJ key from the file.
void Tfrm_config::aoHabilitar(bool ligado) {
    CamposEmpresa& c = emp_[1];
    alterarIni([ligado](IniFile& ini) { ini.writeString("CONFIG", "usar_2", ligado ? "S" : "N"); });
    if (ligado) engine_.ler_ini();
    habilitar(c, ligado);
    if (ligado) {
        c.importacao->setText(q(gConfig.emp2.path_import));
        c.exportacao->setText(q(gConfig.emp2.path_export));
        c.cnpj->setText(q(gConfig.emp2.cnpj));
    } else {
        c.importacao->clear();
        c.exportacao->clear();
        c.cnpj->clear();
        engine_.ler_ini();
    }
}

// gConfig must be set first, because the lambda captures nothing and writes whatever usaFTP holds
// at that moment. Switching off only disables the fields: their texts stay, and aoConfirmar still
// stores them.
void Tfrm_config::aoUsarFtp(bool ligado) {
    gConfig.usaFTP = ligado ? "S" : "N";
    alterarIni([](IniFile& ini) { ini.writeString("CONFIG", "usaFTP", gConfig.usaFTP); });
    for (QLineEdit* e : {edtPathFtp_, edtUserFtp_, edtSenhaFtp_}) e->setEnabled(ligado);
    chkFtpTls_->setEnabled(ligado);
}

// opcao refers to a field of gConfig, so the assignment changes the shared setting itself. The key
// is written before ler_ini so that the call finds the new value in the file.
void Tfrm_config::aoOpcao(bool ligado, bool& opcao, const char* chave) {
    opcao = ligado;
    alterarIni([ligado, chave](IniFile& ini) { ini.writeBool("CONFIG", chave, ligado); });
    engine_.ler_ini();
}

// Keeps the interval even when the option goes off: with "45" in the field, gConfig and the file
// retain 45 while the field is blanked and disabled. A blank field counts as 60, so this slot does
// not store an empty interval.
void Tfrm_config::aoNotaFiscal(bool ligado) {
    std::string tempo = aparado(edtTempo_);
    if (tempo.empty()) tempo = "60";
    gConfig.tempoVerific = tempo;
    edtTempo_->setText(q(tempo));
    gConfig.usaNotaFiscal = ligado;
    edtTempo_->setEnabled(ligado);
    if (!ligado) edtTempo_->clear();
    alterarIni([](IniFile& ini) {
        ini.writeBool("CONFIG", "usaNotaFiscal", gConfig.usaNotaFiscal);
        ini.writeString("CONFIG", "tempoVerific", gConfig.tempoVerific);
    });
    engine_.ler_ini();
}

void Tfrm_config::aoEscolherPasta(QLineEdit* campo) {
    // A text that names no existing folder is dropped before the chooser opens, so the field stays
    // empty if the user then gives up.
    if (!pastaExiste(s(campo))) campo->clear();
    QString inicio = campo->text();
    if (inicio.isEmpty()) {
        // The chooser opens at the field's folder, else at gPastaPrograma, and at the executable's
        // folder when that is empty as well.
        inicio = gPastaPrograma.empty() ? QCoreApplication::applicationDirPath() : q(gPastaPrograma.string());
    }
    if (auto pasta = escolherPasta(this, inicio)) campo->setText(*pasta);
}

// An exception is shown and goes no further, so aoConfirmar carries on with the other folders and
// still saves the settings.
void Tfrm_config::copiarModelo(const std::string& pasta) const {
    // An existing work file is never replaced; a failed copy is in the log.
    try {
        criarArquivoTrabalhoAusente(pasta, modelo_);
    } catch (const std::exception& e) {
        MessageBox::mostrar(nullptr, MessageBox::Tipo::Erro, q("log.txt: " + std::string(e.what())));
    }
}

// Only sets keys; alterarIni, which calls it, does the saving.
void Tfrm_config::gravarDadosSite(IniFile& ini) const {
    ini.writeString("DADOS", "SERVER", aparado(edtServidor_));
    // User and password are taken exactly as typed, since a space may belong to them, while
    // server, port and CA path are trimmed. conexaoDaJanela follows the same rule, so a connection
    // made from the window uses the credentials that would be saved.
    ini.writeString("DADOS", "USER", s(edtUsuario_));
    ini.writeString("DADOS", "SENHA", Crypt("C", s(edtSenha_)));
    // No port: the connection's own default.
    const std::string porta = aparado(edtPorta_);
    if (porta.empty())
        ini.eraseKey("DADOS", "PORT");
    else
        ini.writeString("DADOS", "PORT", porta);
    ini.writeBool("DADOS", "SSL", chkSsl_->isChecked());
    ini.writeString("DADOS", "SSL_CA", aparado(edtSslCa_));
    ini.writeBool("DADOS", "SSL_VERIFICAR", chkSslVerificar_->isChecked());
}

// A failed check or save returns with the window still open and its fields intact, so the user can
// correct them and confirm again. Only the full run reaches accept().
void Tfrm_config::aoConfirmar() {
    const CamposEmpresa& c1 = emp_[0];
    const CamposEmpresa& c2 = emp_[1];
    // Blank fields are tested first, spaces alone included, because pastaExiste also refuses an
    // empty path and the user would get the less exact message about invalid folders.
    if (aparado(c1.importacao).empty() || aparado(c1.exportacao).empty()) {
        aviso("Os campos devem ser preenchidos");
        return;
    }
    if (!pastaExiste(s(c1.importacao)) || !pastaExiste(s(c1.exportacao))) {
        aviso("Diretórios inválidos. Verifique!");
        return;
    }
    gConfig.emp1.path_import = s(c1.importacao);
    gConfig.emp1.path_export = s(c1.exportacao);
    gConfig.emp1.cnpj = s(c1.cnpj);
    gConfig.tempoVerific = s(edtTempo_);
    gConfig.pathFTP = s(edtPathFtp_);
    gConfig.userFTP = s(edtUserFtp_);
    gConfig.senhaFTP = s(edtSenhaFtp_);
    gConfig.ftpTLS = chkFtpTls_->isChecked() ? "S" : "N";

    const bool empresa2 = gConfig.usarEmp2 == "S";
    if (empresa2) {
        if (aparado(c2.importacao).empty() || aparado(c2.exportacao).empty()) {
            aviso("Os campos da empresa 2 devem ser preenchidos");
            return;
        }
        if (!pastaExiste(s(c2.importacao)) || !pastaExiste(s(c2.exportacao))) {
            aviso("Diretórios da empresa 2 inválidos. Verifique!");
            return;
        }
        // Like is compared with like: two equal import folders or two equal export folders are
        // refused, but one company's import folder may be the other's export folder.
        if (s(c1.importacao) == s(c2.importacao) || s(c1.exportacao) == s(c2.exportacao)) {
            aviso("Os diretórios da empresas 1 e empresa 2 não podem ser iguais. Verifique!");
            return;
        }
        gConfig.emp2.path_import = s(c2.importacao);
        gConfig.emp2.path_export = s(c2.exportacao);
        gConfig.emp2.cnpj = s(c2.cnpj);
    }

    // Every check has passed: the work files go in (the export reads its own from the export folder),
    // then the settings are saved.
    for (int n = 1; n <= (empresa2 ? 2 : 1); ++n) {
        copiarModelo(gConfig.emp(n).path_import);
        copiarModelo(gConfig.emp(n).path_export);
    }
    // The DADOS keys are saved through their own IniFile before gravar_ini runs. On failure
    // alterarIni has already told the user, so this just stops.
    if (!alterarIni([this](IniFile& ini) { gravarDadosSite(ini); })) return;
    try {
        engine_.gravar_ini();
    } catch (const std::exception& e) {
        registrar(" ERRO: Gravando monitor.ini", true);
        registrar(" Mensagem de erro:" + std::string(e.what()), true);
        MessageBox::mostrar(this, MessageBox::Tipo::Erro, q("Erro ao gravar monitor.ini: " + std::string(e.what())),
                            "Sartel");
        return;
    }
    aviso("Gravado com sucesso.");
    // accept() hides the window before the engine starts. mostrarModal returns only once this slot
    // has ended, so its caller resumes after iniciar() has come back.
    accept();
    engine_.iniciar();
}

// The caller owns the connection. The port is never left blank: an empty field gives "3306".
std::unique_ptr<TConexao> Tfrm_config::conexaoDaJanela() const {
    auto con = std::make_unique<TConexao>(FormaConexao::Monitor);
    con->setHostName(aparado(edtServidor_));
    const std::string porta = aparado(edtPorta_);
    con->setPort(porta.empty() ? "3306" : porta);
    con->setUserName(s(edtUsuario_));
    con->setPassword(s(edtSenha_));
    return con;
}

// empresa is 1 or 2, hence the minus 1 for emp_. The CNPJ comes from the field rather than
// gConfig, so it need not be saved first, but it must not be blank.
void Tfrm_config::aoTabelas(int empresa, bool criar) {
    const std::string cnpj = aparado(emp_[empresa - 1].cnpj);
    if (cnpj.empty()) {
        aviso(QString("O cnpj da empresa %1 deve ser preenchido.").arg(empresa));
        return;
    }
    if (criar) gEmpresaAtual = empresa;
    // Stays false when anything below throws, so an exception and a plain false from TPedidos end
    // in the same error message.
    bool ok = false;
    try {
        // The site server as the window shows it, whether saved yet or not.
        std::unique_ptr<TConexao> con = conexaoDaJanela();
        // Declared after con and therefore destroyed before it, so the raw pointer lent to pedidos
        // stays valid for its whole life.
        TPedidos pedidos;
        ok = criar ? pedidos.criarTabelas(cnpj, con.get()) : pedidos.verificarTabelas(cnpj, con.get());
    } catch (const std::exception& e) {
        registrar(std::string(criar ? " ERRO: Criando" : " ERRO: Atualizando") + " tabelas da empresa " +
                      std::to_string(empresa),
                  true);
        registrar(" Mensagem de erro:" + std::string(e.what()), true);
    }
    if (criar)
        aviso(ok ? "Criado com sucesso." : "Erro ao criar tabelas.");
    else
        aviso(ok ? "Atualizado com sucesso." : "Erro ao atualizar tabelas.");
}

bool Tfrm_config::eventFilter(QObject* obj, QEvent* e) {
    // Leaving the seconds field empty puts the default back.
    if (obj == edtTempo_) {
        // Only a blank field is changed: "45" stays, while spaces or nothing become "60". The
        // event still goes on to the base class, so the field handles its loss of focus as usual.
        if (e->type() == QEvent::FocusOut && aparado(edtTempo_).empty()) edtTempo_->setText("60");
    }
    return QDialog::eventFilter(obj, e);
}

}  // namespace zarn
