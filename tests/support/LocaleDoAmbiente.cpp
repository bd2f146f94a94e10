/*
 * Takes the process's locale from the environment and compares the name in force for numbers with
 * ZARN_LOCALE_ESPERADO. The comparison is of exact text; an unset or empty variable accepts any
 * locale.
 */
#include "LocaleDoAmbiente.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace zarn::test {

bool localeDoAmbiente() {
    std::setlocale(LC_ALL, "");
    const char* esperado = std::getenv("ZARN_LOCALE_ESPERADO");
    if (!esperado || !*esperado) return true;
    // A null name only asks for the current locale and changes nothing.
    const char* numerico = std::setlocale(LC_NUMERIC, nullptr);
    if (numerico && std::string(numerico) == esperado) return true;
    std::fprintf(stderr, "the locale %s is not in force (LC_NUMERIC is %s): make it with locale-gen\n", esperado,
                 numerico ? numerico : "unknown");
    return false;
}

}  // namespace zarn::test
