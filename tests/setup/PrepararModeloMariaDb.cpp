// Makes the private MariaDB servers' template before any test that starts a server: the CTest fixture
// "mariadb-modelo" runs it once, so test executables started together only copy it.
#include <exception>
#include <iostream>

#include "MariaDbServer.h"

int main() {
    try {
        std::cout << "template: " << zarn::test::MariaDbServer::prepararModelo().string() << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
