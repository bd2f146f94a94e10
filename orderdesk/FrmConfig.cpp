/*
 * Edits the order desk's settings in a frameless dialog. Each showing runs lerDados, so text typed
 * earlier and not confirmed is dropped; confirmar collects the fields into a new TRecConfigBalcao,
 * validates it, writes it and closes the dialog, stopping at the first step that fails. lerDados
 * and confirmar mirror each other field by field, so a new setting needs its widget in the
 * constructor and a line in both.
 */
#include "FrmConfig.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <filesystem>

#include "Campos.h"
#include "ConfigBalcao.h"
#include "MessageBox.h"
#include "Moldura.h"
#include "base/FormaPrograma.h"
#include "base/TextUtil.h"
#include "orders/Pedidos.h"

namespace zarn {

namespace {
// This and the function below both convert through UTF-8, so accented names survive the way from
// the file to the field and back.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QLineEdit* e) { return e->text().toStdString(); }
}  // namespace

TfrmConfig::TfrmConfig(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
    setObjectName("frmConfig");
    setWindowTitle(QString::fromUtf8("Configuração"));
    setFixedSize(350, 442);
    auto* raiz = new QVBoxLayout(this);
    raiz->setContentsMargins(0, 0, 0, 0);
    raiz->setSpacing(0);
    criarTopo(this, raiz, QString::fromUtf8("Configuração"), false);

    // Two columns of fields, each under its caption: names and addresses on the left, the short ones on
    // the right.
    auto* corpo = new QWidget(this);
    auto* f = new QGridLayout(corpo);
    f->setContentsMargins(14, 8, 14, 8);
    f->setVerticalSpacing(1);
    f->setHorizontalSpacing(8);
    f->setColumnStretch(0, 3);
    f->setColumnStretch(1, 2);
    // Shared by the two CNPJ fields. It takes digits of any count, none included, and limits what
    // the user enters; text that lerDados puts in with setText is not checked by it.
    auto* digitos = new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this);
    edtNomeEmp1_ = campo("edtNomeEmp1", "Nome da Empresa 1", f, 0, 0);
    edtCnpj1_ = campo("edtCnpj1", "Cnpj Empresa 1", f, 0, 1);
    edtCnpj1_->setValidator(digitos);
    edtNomeEmp2_ = campo("edtNomeEmp2", "Nome da Empresa 2", f, 1, 0);
    edtCnpj2_ = campo("edtCnpj2", "Cnpj Empresa 2", f, 1, 1);
    edtCnpj2_->setValidator(digitos);
    edtUsuario_ = campo("edtUsuario", QString::fromUtf8("Usuário"), f, 2, 0);
    edtSenha_ = campo("edtSenha", "Senha", f, 2, 1);
    campoSenha(edtSenha_);
    edtServidor_ = campo("edtServidor", "Caminho do servidor", f, 3, 0);
    edtPorta_ = campo("edtPorta", "Porta", f, 3, 1);
    // Up to five digits; an empty field is accepted too, and the placeholder tells the user that
    // the default then applies.
    edtPorta_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), edtPorta_));
    edtPorta_->setPlaceholderText(QString::fromUtf8("padrão"));
    edtUrlSite_ = campo("edtUrlSite", QString::fromUtf8("Endereço do site"), f, 4, 0, 2);
    edtUrlSite_->setPlaceholderText("Ex: http://www.empresa.com.br");
    chkNFant_ = new QCheckBox("Usar Nome Fantasia para identificar cliente", corpo);
    chkNFant_->setObjectName("chkNFant");
    // The box has no caption, so it is placed by hand in the numbering campo uses: logical row 5
    // is grid row 10, and row 11 stays empty. The last argument makes it span both columns.
    f->addWidget(chkNFant_, 2 * 5, 0, 1, 2);
    edtPath_ = campo("edtPath", "Caminho dados Trivo", f, 6, 0, 2);
    edtPath_->setPlaceholderText("Ex: h:\\trivo\\dados\\mobile");
    // TLS to the site database (DADOS SSL, SSL_CA, SSL_VERIFICAR).
    chkSsl_ = new QCheckBox(QString::fromUtf8("Conexão segura (TLS)"), corpo);
    chkSsl_->setObjectName("chkSsl");
    chkSslVerificar_ = new QCheckBox("Verificar o certificado", corpo);
    chkSslVerificar_->setObjectName("chkSslVerificar");
    // Logical row 7 is grid row 14, which the two boxes share, one in each column.
    f->addWidget(chkSsl_, 2 * 7, 0);
    f->addWidget(chkSslVerificar_, 2 * 7, 1);
    edtSslCa_ = campo("edtSslCa", "CA do servidor", f, 8, 0, 2);
    edtSslCa_->setPlaceholderText(QString::fromUtf8("vazio: os certificados do sistema"));
    // The last field takes grid rows 16 and 17; row 18 below it absorbs the spare height, so the
    // fields stay together at the top.
    f->setRowStretch(2 * 9, 1);
    raiz->addWidget(corpo, 1);

    auto* botoes = new QHBoxLayout;
    botoes->setContentsMargins(14, 0, 14, 10);
    btnCriarTabelas_ = new QPushButton("Criar tabelas", this);
    btnCriarTabelas_->setObjectName("btnCriarTabelas");
    btnCriarTabelas_->setEnabled(false);
    btnConfirmar_ = new QPushButton("Confirmar", this);
    btnConfirmar_->setObjectName("btnConfirmar");
    // Push buttons in a QDialog are auto-default: without this, Enter in a text field could press
    // "Confirmar" and write the file.
    btnConfirmar_->setAutoDefault(false);
    botoes->addWidget(btnCriarTabelas_);
    botoes->addStretch(1);
    botoes->addWidget(btnConfirmar_);
    raiz->addLayout(botoes);

    connect(btnConfirmar_, &QPushButton::clicked, this, &TfrmConfig::confirmar);
    connect(btnCriarTabelas_, &QPushButton::clicked, this, &TfrmConfig::criarTabelas);
}

// Each logical row takes two grid rows, the caption in 2 * linha and the field below it: linha 4
// gives rows 8 and 9. `colunas` is the number of columns both span, so 2 fills the width of the
// grid.
QLineEdit* TfrmConfig::campo(const char* nome, const QString& rotulo, QGridLayout* f, int linha, int coluna,
                             int colunas) {
    auto* e = new QLineEdit(this);
    e->setObjectName(nome);
    auto* l = new QLabel(rotulo, this);
    l->setBuddy(e);
    f->addWidget(l, 2 * linha, coluna, 1, colunas);
    f->addWidget(e, 2 * linha + 1, coluna, 1, colunas);
    return e;
}

void TfrmConfig::showEvent(QShowEvent* e) {
    // In place first: a message of lerDados opens over the window, not where the window was before.
    centralizar(this);
    lerDados();
    QDialog::showEvent(e);
}

void TfrmConfig::lerDados() {
    const auto arquivo = caminhoConfigIni();
    if (!std::filesystem::exists(arquivo)) {
        MessageBox::mostrar(this, MessageBox::Tipo::Erro, QString::fromUtf8("Arquivo de configuração nao encontrado"));
        for (QLineEdit* e : {edtNomeEmp1_, edtCnpj1_, edtNomeEmp2_, edtCnpj2_, edtUsuario_, edtSenha_, edtServidor_,
                             edtPorta_, edtUrlSite_, edtPath_, edtSslCa_})
            e->clear();
        chkNFant_->setChecked(false);
        chkSsl_->setChecked(false);
        // The one box left on when there is no file: a first configuration verifies the
        // certificate unless the user clears it.
        chkSslVerificar_->setChecked(true);
        return;
    }
    TRecConfigBalcao c;
    try {
        c = lerConfigBalcao(arquivo);
    } catch (const std::exception& e) {
        // The assignment did not happen, so c still has its initial values; the fields below show
        // those and not the text of an earlier showing.
        MessageBox::mostrar(this, MessageBox::Tipo::Erro, QString::fromUtf8(e.what()));
    }
    edtNomeEmp1_->setText(q(c.NOME_EMP));
    edtCnpj1_->setText(q(c.CNPJ));
    edtNomeEmp2_->setText(q(c.NOME_EMP2));
    edtCnpj2_->setText(q(c.CNPJ2));
    edtUsuario_->setText(q(c.USER));
    edtSenha_->setText(q(c.SENHA));
    edtServidor_->setText(q(c.SERVER));
    edtPorta_->setText(q(c.PORT));
    edtUrlSite_->setText(q(c.URL_SITE));
    edtPath_->setText(q(c.PATH));
    chkNFant_->setChecked(c.NFANT);
    chkSsl_->setChecked(c.SSL);
    edtSslCa_->setText(q(c.SSL_CA));
    chkSslVerificar_->setChecked(c.SSL_VERIFICAR);
}

// Nothing is written until the whole set of values has passed validation. A refusal or a failed
// write returns without accept(), so the dialog stays open with what was typed and the user can
// correct it and try again.
void TfrmConfig::confirmar() {
    TRecConfigBalcao c;
    c.NOME_EMP = s(edtNomeEmp1_);
    c.CNPJ = s(edtCnpj1_);
    c.NOME_EMP2 = s(edtNomeEmp2_);
    c.CNPJ2 = s(edtCnpj2_);
    c.USER = s(edtUsuario_);
    c.SENHA = s(edtSenha_);
    c.SERVER = s(edtServidor_);
    c.PORT = s(edtPorta_);
    c.URL_SITE = s(edtUrlSite_);
    c.PATH = s(edtPath_);
    c.NFANT = chkNFant_->isChecked();
    c.SSL = chkSsl_->isChecked();
    c.SSL_CA = s(edtSslCa_);
    c.SSL_VERIFICAR = chkSslVerificar_->isChecked();
    // validarConfigBalcao answers with the text to show; an empty answer lets the values through.
    if (std::string erro = validarConfigBalcao(c); !erro.empty()) {
        MessageBox::mostrar(this, MessageBox::Tipo::Aviso, q(erro));
        return;
    }
    try {
        gravarConfigBalcao(caminhoConfigIni(), c);
    } catch (const std::exception& e) {
        MessageBox::mostrar(this, MessageBox::Tipo::Erro, QString::fromUtf8(e.what()));
        return;
    }
    MessageBox::informar(this, "Gravado com sucesso.");
    // No values are handed back: the main window rereads the file after the dialog ends, whatever
    // its result.
    accept();
}

void TfrmConfig::criarTabelas() {
    // The number comes from the field as it stands, saved or not; blanks alone count as empty.
    const std::string cnpj = trim(s(edtCnpj1_));
    if (cnpj.empty()) {
        MessageBox::informar(this, QString::fromUtf8("Campo CNPJ obrigatório."));
        return;
    }
    // Starts as false, and an exception leaves it so: a failed creation and a missing connection
    // end in the same message.
    bool ok = false;
    try {
        ok = TPedidos::criarTabelas(cnpj, nullptr);
    } catch (const std::exception&) {
        ok = false;  // no config.ini yet: no connection object can be made
    }
    MessageBox::informar(this, ok ? "Criado com sucesso." : "Erro ao criar tabelas.");
}

}  // namespace zarn
