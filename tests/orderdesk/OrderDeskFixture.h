// Fixture of the order desk's window tests: the site orders' fixture in the order desk's form (its home
// folder, the shared private MariaDB server, a fresh company prefix per test, the ERP folder), config.ini
// written on demand, message boxes observed instead of shown, and helpers for modal windows.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "MessageBox.h"
#include "SiteOrdersFixture.h"
#include "base/FormaPrograma.h"
#include "base/IniFile.h"
#include "orders/ImportWorker.h"

namespace zarn::test {

class OrderDeskTest : public SiteOrdersTest {
protected:
    OrderDeskTest() : SiteOrdersTest(FormaConexao::OrderDesk) {}

    void SetUp() override {
        SiteOrdersTest::SetUp();
        mensagens.clear();
        MessageBox::observar([this](MessageBox::Tipo, const QString& t) {
            mensagens << t;
            return true;
        });
    }
    void TearDown() override {
        TTPedidos::aguardarTodos();
        MessageBox::pararDeObservar();
        SiteOrdersTest::TearDown();
    }

    std::filesystem::path ini() const { return tmp / "home" / "config.ini"; }

    // config.ini on the test server: company 1 with this test's prefix, company 2 only when named.
    void escreverConfig(bool nfant = false, const std::string& nomeEmp2 = "", const std::string& cnpj2 = "") {
        db().escreverIni(ini());
        IniFile f(ini());
        f.writeString("DADOS", "NOME_EMP", "Empresa Um");
        f.writeString("DADOS", "CNPJ", p);
        f.writeString("DADOS", "NOME_EMP2", nomeEmp2);
        f.writeString("DADOS", "CNPJ2", cnpj2);
        f.writeString("DADOS", "PATH", (tmp / "trivo").string());
        f.writeBool("DADOS", "NFANT", nfant);
        f.save();
    }
    void definirChave(const char* chave, const std::string& valor) {
        IniFile f(ini());
        f.writeString("DADOS", chave, valor);
        f.save();
    }

    QStringList mensagens;
};

// Serves the windows until `pronto()` holds; false after `ms` milliseconds. (QTest's QTRY_ macros report
// to QTest's own log, not to GoogleTest: use EXPECT_TRUE(esperarAte(...)) instead.)
template <class F>
bool esperarAte(F pronto, int ms = 5000) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pronto()) {
        if (std::chrono::steady_clock::now() > fim) return false;
        QTest::qWait(10);
    }
    return true;
}

// Calls `f` with the next modal window as soon as it is open, then closes it. Destroy the result to stop
// watching; `visto()` tells whether a modal window came.
class AoAbrirModal {
public:
    explicit AoAbrirModal(std::function<void(QWidget*)> f) : f_(std::move(f)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m) {
                ultimo_ = nullptr;
                return;
            }
            if (m == ultimo_) return;
            ultimo_ = m;
            visto_ = true;
            if (f_) f_(m);
            m->close();
        });
        timer_.start(20);
    }
    bool visto() const { return visto_; }

private:
    std::function<void(QWidget*)> f_;
    QTimer timer_;
    QWidget* ultimo_ = nullptr;
    bool visto_ = false;
};

}  // namespace zarn::test
