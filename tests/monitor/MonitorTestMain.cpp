// Entry point of the engine tests: a QCoreApplication (timers, event processing) around GoogleTest.
#include <gtest/gtest.h>
#include <QCoreApplication>

#include "LocaleDoAmbiente.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (!zarn::test::localeDoAmbiente()) return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
