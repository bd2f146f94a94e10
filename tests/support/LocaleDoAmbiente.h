// The test programs run under the locale of their environment, as the programs do (Qt's application object
// calls setlocale(LC_ALL, "") on start). The second run of the tests that convert or show numbers sets
// ZARN_LOCALE_ESPERADO to the office's locale: a machine that lacks it then fails the run, instead of
// running the C locale's tests twice.
#pragma once

namespace zarn::test {

// Takes the environment's locale; false (after saying why on stderr) when ZARN_LOCALE_ESPERADO names a locale
// that is not the one in force.
bool localeDoAmbiente();

}  // namespace zarn::test
