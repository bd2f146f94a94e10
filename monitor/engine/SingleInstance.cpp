#include "SingleInstance.h"

#include <QDir>

namespace zarn {

bool SingleInstance::adquirir(const QString& titulo) {
    // A lock left by a process that died is taken over (QLockFile checks that its holder still runs).
    lock_ = std::make_unique<QLockFile>(QDir::temp().filePath(titulo + ".lock"));
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) return true;
    lock_.reset();
    return false;
}

}  // namespace zarn
