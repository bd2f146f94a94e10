// The one-instance lock and the socket through which a second start asks for the window: the user's own
// folder (made 0700, a planted link or another user's folder refused), the request answered, and a socket
// in the wrong hands never contacted.
#include "SingleInstance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "TempDir.h"

namespace fs = std::filesystem;

namespace zarn {
namespace {

const QString kTitulo = QString::fromUtf8("Monitor - Importação Android");

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        tinha_ = qEnvironmentVariableIsSet("TMPDIR");
        antes_ = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(dir.path().string()));
    }
    void TearDown() override {
        if (tinha_)
            qputenv("TMPDIR", antes_);
        else
            qunsetenv("TMPDIR");
    }

    // pedirMostrar from another thread while this one serves the running instance's socket.
    bool pedirServindo(SingleInstance& segunda) {
        auto pedido = std::async(std::launch::async, [&] { return segunda.pedirMostrar(); });
        while (pedido.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            QCoreApplication::processEvents();
        return pedido.get();
    }
    static mode_t modo(const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
        return st.st_mode;
    }

    test::TempDir dir;
    bool tinha_ = false;
    QByteArray antes_;
};

TEST_F(SingleInstanceTest, TheSecondStartIsRefusedAndTheRunningOneShowsItsWindow) {
    auto primeira = std::make_unique<SingleInstance>();
    ASSERT_TRUE(primeira->adquirir(kTitulo)) << primeira->erro();
    const fs::path pasta = SingleInstance::pasta();
    EXPECT_EQ(pasta, dir / ("sartel-" + std::to_string(::geteuid())));
    EXPECT_EQ(modo(pasta) & 07777, 0700u);
    EXPECT_TRUE(S_ISSOCK(modo(pasta / "monitor.sock")));
    EXPECT_EQ(modo(pasta / "monitor.sock") & 0777, 0600u);

    SingleInstance segunda;
    EXPECT_FALSE(segunda.adquirir(kTitulo));
    EXPECT_EQ(segunda.erro(), "");
    // A running instance without windows answers that it showed nothing.
    EXPECT_FALSE(pedirServindo(segunda));
    int mostradas = 0;
    primeira->aoMostrar = [&] { ++mostradas; };
    EXPECT_TRUE(pedirServindo(segunda));
    EXPECT_TRUE(pedirServindo(segunda));
    EXPECT_EQ(mostradas, 2);

    // The end of the first frees the name: the next start runs.
    primeira.reset();
    EXPECT_FALSE(fs::exists(pasta / "monitor.sock"));
    SingleInstance terceira;
    EXPECT_TRUE(terceira.adquirir(kTitulo)) << terceira.erro();
}

TEST_F(SingleInstanceTest, AWideFolderOfTheUsersOwnIsClosedToOthers) {
    const fs::path pasta = SingleInstance::pasta();
    ASSERT_EQ(::mkdir(pasta.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(pasta.c_str(), 0777), 0);
    SingleInstance instancia;
    ASSERT_TRUE(instancia.adquirir(kTitulo)) << instancia.erro();
    EXPECT_EQ(modo(pasta) & 07777, 0700u);
}

// Whatever stands in the folder's place and is not the user's own folder: nothing is made through it.
TEST_F(SingleInstanceTest, APlantedFolderIsRefusedAndNothingIsWrittenThroughIt) {
    const fs::path pasta = SingleInstance::pasta(), alvo = dir / "alvo";
    const std::pair<const char*, std::function<bool()>> casos[] = {
        {"link to a folder", [&] { return ::symlink(alvo.c_str(), pasta.c_str()) == 0; }},
        {"dangling link", [&] { return ::symlink((dir / "nada").c_str(), pasta.c_str()) == 0; }},
        {"file", [&] { return ::close(::creat(pasta.c_str(), 0600)) == 0; }},
        {"another user's folder",
         [&] {
             // Only the superuser can give a folder away; others see the case through a link's owner check.
             return ::geteuid() == 0 && ::mkdir(pasta.c_str(), 0700) == 0 && ::chown(pasta.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const auto& [nome, plantar] : casos) {
        SCOPED_TRACE(nome);
        fs::remove_all(pasta);
        fs::remove_all(alvo);
        fs::create_directories(alvo);
        if (!plantar()) continue;
        SingleInstance instancia;
        EXPECT_FALSE(instancia.adquirir(kTitulo));
        EXPECT_NE(instancia.erro(), "");
        EXPECT_TRUE(fs::is_empty(alvo));
        EXPECT_FALSE(fs::exists(dir / "nada"));
    }
    fs::remove_all(pasta);
}

// A socket of someone else's in the running instance's place: the second start does not talk to it.
TEST_F(SingleInstanceTest, ASocketInTheWrongHandsIsNeverContacted) {
    SingleInstance primeira;
    ASSERT_TRUE(primeira.adquirir(kTitulo)) << primeira.erro();
    int mostradas = 0;
    primeira.aoMostrar = [&] { ++mostradas; };
    const fs::path sock = SingleInstance::pasta() / "monitor.sock";

    // The instance's own socket given to another user (only the superuser can give a file away).
    SingleInstance segunda;
    EXPECT_FALSE(segunda.adquirir(kTitulo));
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown(sock.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(segunda.pedirMostrar());
        QCoreApplication::processEvents();
        EXPECT_EQ(mostradas, 0);
    }

    // A link to a listening socket that counts who comes to it.
    const fs::path isca = dir / "isca.sock";
    const int escuta = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, isca.c_str(), sizeof(a.sun_path) - 1);
    ASSERT_EQ(::bind(escuta, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(escuta, 4), 0);
    fs::remove(sock);
    fs::create_symlink(isca, sock);
    EXPECT_FALSE(segunda.pedirMostrar());
    EXPECT_LT(::accept(escuta, nullptr, nullptr), 0) << "the link was followed";
    QCoreApplication::processEvents();
    EXPECT_EQ(mostradas, 0);
    ::close(escuta);
}

}  // namespace
}  // namespace zarn
