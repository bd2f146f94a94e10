// Entry point of the core's unit tests: GoogleTest under the environment's locale.
#include <gtest/gtest.h>

#include "LocaleDoAmbiente.h"

int main(int argc, char** argv) {
    if (!zarn::test::localeDoAmbiente()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
