// Tfrm_config: the monitor's frameless configuration window. It edits the companies' folders and CNPJs,
// the options of monitor.ini and the site database settings, and creates or updates a company's order
// tables on the site. Check boxes take effect at once; the fields are saved by "Confirmar".
#pragma once
#include <QDialog>
#include <QPoint>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace zarn {

class IniFile;
class TConexao;
class MonitorEngine;

class Tfrm_config : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_config(MonitorEngine& engine, QWidget* parent = nullptr);

    // The template work file copied into the companies' folders; by default tmp_retaguarda.db beside
    // the program.
    void definirModelo(std::filesystem::path modelo) { modelo_ = std::move(modelo); }
    const std::filesystem::path& modelo() const { return modelo_; }

    // Fills the fields from gConfig (and the site settings from monitor.ini) and shows the window
    // modally; returns when it is closed.
    void mostrarModal();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    struct CamposEmpresa {
        QLineEdit* importacao = nullptr;
        QLineEdit* exportacao = nullptr;
        QLineEdit* cnpj = nullptr;
        QPushButton* btnImportacao = nullptr;
        QPushButton* btnExportacao = nullptr;
        QPushButton* btnCriar = nullptr;
        QPushButton* btnAtualizar = nullptr;
    };

    QWidget* criarFaixa();
    QWidget* criarAbaEmpresas();
    QWidget* criarAbaDiversos();
    QWidget* criarGrupoEmpresa(int empresa);

    static void habilitar(CamposEmpresa& c, bool ligado);  // folder, CNPJ and table controls
    void preencher();
    void aoHabilitar(bool ligado);
    void aoUsarFtp(bool ligado);
    void aoNotaFiscal(bool ligado);
    void aoOpcao(bool ligado, bool& opcao, const char* chave);
    void aoEscolherPasta(QLineEdit* campo);
    void aoConfirmar();
    void aoTabelas(int empresa, bool criar);
    // A connection (not yet open) to the site server with the settings the window shows.
    std::unique_ptr<TConexao> conexaoDaJanela() const;

    // Writes keys into monitor.ini at once; a failure is logged and shown, and gives false.
    bool alterarIni(const std::function<void(IniFile&)>& alterar);
    void gravarDadosSite(IniFile& ini) const;
    // Copies the template work file into `pasta` unless it holds one already; failures are logged.
    void copiarModelo(const std::string& pasta) const;
    void aviso(const QString& texto);

    MonitorEngine& engine_;
    std::filesystem::path modelo_;
    std::array<CamposEmpresa, 2> emp_;
    QTabWidget* pgcConfig_ = nullptr;
    QCheckBox* chkHabilitar_ = nullptr;
    QCheckBox* chkNotaFiscal_ = nullptr;
    QLineEdit* edtTempo_ = nullptr;
    QCheckBox* chkSistemaSite_ = nullptr;
    QCheckBox* chkExibeMensagem_ = nullptr;
    QCheckBox* chkApenasUm_ = nullptr;
    QCheckBox* chkFtp_ = nullptr;
    QLineEdit* edtPathFtp_ = nullptr;
    QLineEdit* edtUserFtp_ = nullptr;
    QLineEdit* edtSenhaFtp_ = nullptr;
    QCheckBox* chkFtpTls_ = nullptr;
    QLineEdit* edtServidor_ = nullptr;
    QLineEdit* edtPorta_ = nullptr;
    QLineEdit* edtUsuario_ = nullptr;
    QLineEdit* edtSenha_ = nullptr;
    QCheckBox* chkSsl_ = nullptr;
    QCheckBox* chkSslVerificar_ = nullptr;
    QLineEdit* edtSslCa_ = nullptr;
};

}  // namespace zarn
