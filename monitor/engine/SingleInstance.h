// The one-instance rule of the monitor: a lock named by the application title, held for the program's life.
#pragma once
#include <QLockFile>
#include <QString>
#include <memory>

namespace zarn {

class SingleInstance {
public:
    // True when this process now holds the lock named `titulo`; false when another instance holds it.
    bool adquirir(const QString& titulo);

private:
    std::unique_ptr<QLockFile> lock_;
};

}  // namespace zarn
