// The one-instance rule of the monitor: a lock named by the application title, held for the program's life,
// and a local socket beside it through which a second start asks the running instance to show its window.
// Both live in a folder of the user's own under the temporary folder (TMPDIR, else /tmp): "sartel-" + the
// user id, mode 0700, never a link, and refused when another user owns it. Each side of the socket checks
// that the other end runs as the same user (SO_PEERCRED).
#pragma once
#include <QLockFile>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

namespace zarn {

class SingleInstance {
public:
    SingleInstance();
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the lock named `titulo` (and listens for the second start); false
    // when another instance holds it, or when the folder cannot be used safely (then erro() says why).
    bool adquirir(const QString& titulo);
    // Why adquirir failed other than by another instance (empty when another instance holds the lock).
    const std::string& erro() const { return erro_; }

    // The second start: asks the running instance to show its window; true when it answered that it did.
    // A socket that is not the running instance's own (a link, another user's) is not used.
    bool pedirMostrar();

    // The running instance: shows the window when a second start asks (unset, headless: nothing shown).
    std::function<void()> aoMostrar;

    // The folder of the lock and the socket for the current temporary folder and user.
    static std::filesystem::path pasta();

private:
    void atender();

    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QSocketNotifier> notificador_;
    std::filesystem::path socket_;
    int escuta_ = -1;
    std::string erro_;
};

}  // namespace zarn
