// Build step: writes the ERP order file templates into the folder given as the only argument.
#include <cstdio>
#include <exception>

#include "orders/OrderTemplates.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    try {
        zarn::gerarModelosPedidos(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
