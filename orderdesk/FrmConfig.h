// TfrmConfig: the order desk's configuration window. Shows config.ini's settings and writes them back on
// "Confirmar"; the close icon and Esc leave without writing.
#pragma once
#include <QDialog>

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;

namespace zarn {

class TfrmConfig : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConfig(QWidget* parent = nullptr);

    void lerDados();      // config.ini into the fields (run on every showing)
    void confirmar();     // "Confirmar": validate, write, close
    void criarTabelas();  // "Criar tabelas" (the button stays disabled)

protected:
    void showEvent(QShowEvent* e) override;

private:
    // A field named `nome` under its caption, in cell (linha, coluna) of the two-column grid.
    QLineEdit* campo(const char* nome, const QString& rotulo, QGridLayout* f, int linha, int coluna, int colunas = 1);

    QLineEdit* edtNomeEmp1_;
    QLineEdit* edtCnpj1_;
    QLineEdit* edtNomeEmp2_;
    QLineEdit* edtCnpj2_;
    QLineEdit* edtUsuario_;
    QLineEdit* edtSenha_;
    QLineEdit* edtServidor_;
    QLineEdit* edtPorta_;
    QLineEdit* edtUrlSite_;
    QCheckBox* chkNFant_;
    QLineEdit* edtPath_;
    QCheckBox* chkSsl_;
    QLineEdit* edtSslCa_;
    QCheckBox* chkSslVerificar_;
    QPushButton* btnConfirmar_;
    QPushButton* btnCriarTabelas_;
};

}  // namespace zarn
