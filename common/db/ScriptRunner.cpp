/*
 * Cuts the text in one forward pass. Each turn of the loop takes what stands at the current
 * position (a script command, a quoted run, a comment, the delimiter or a single character) and
 * gathers statement text in a buffer, which is emitted at a delimiter or at the end. Comments stay
 * in the emitted text, but a stretch of only blanks and comments yields no statement. Quotes and
 * comments are consumed whole before the delimiter is looked for, so a ";" inside them does not
 * split.
 */
#include "db/ScriptRunner.h"

#include <cctype>

#include "base/Errors.h"
#include "base/TextUtil.h"

namespace zarn {

namespace {

bool espaco(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool comecaSemCaixa(std::string_view t, size_t i, std::string_view palavra) {
    return t.size() - i >= palavra.size() && iequals(t.substr(i, palavra.size()), palavra);
}

}  // namespace

std::vector<ComandoScript> dividirScript(std::string_view t) {
    std::vector<ComandoScript> saida;
    std::string delimitador = ";";
    std::string atual;
    bool significativo = false;  // the current statement holds more than blanks and comments
    int linha = 1, linhaInicio = 1;
    size_t i = 0;
    auto erro = [&](const std::string& m) { throw ErroScript("Script line " + std::to_string(linha) + ": " + m); };
    // Emits only a significant buffer, so ";;" adds no empty statement, but resets it either way.
    auto fechar = [&]() {
        if (significativo) saida.push_back({trim(atual), linhaInicio});
        atual.clear();
        significativo = false;
    };
    while (i < t.size()) {
        char c = t[i];
        bool inicioLinha = i == 0 || t[i - 1] == '\n';
        if (!significativo && inicioLinha) {
            // Script commands stand at the start of a line where a statement would begin.
            size_t j = i;
            while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
            // 9 is the length of the word, which must end there: a longer name that starts with it
            // is read as a statement.
            if (comecaSemCaixa(t, j, "DELIMITER") && (j + 9 == t.size() || espaco(t[j + 9]))) {
                size_t fim = t.find('\n', j);
                if (fim == std::string_view::npos) fim = t.size();
                std::string novo = trim(t.substr(j + 9, fim - j - 9));
                if (novo.empty() || novo.find_first_of(" \t") != std::string::npos)
                    erro("DELIMITER without a delimiter");
                delimitador = novo;
                atual.clear();
                // Stops on the newline, not after it, so that the next turn counts the line.
                i = fim;
                continue;
            }
            if (j < t.size() && t[j] == '\\')
                erro("unknown script command '" + trim(t.substr(j, t.find('\n', j) - j)) + "'");
        }
        if (c == '\n') ++linha;
        // The first character that counts fixes the starting line, so comments above a statement
        // are in its text but do not move its line.
        if (!significativo && !espaco(c) && !(c == '-' && i + 1 < t.size() && t[i + 1] == '-') && c != '#' &&
            !(c == '/' && i + 1 < t.size() && t[i + 1] == '*') && t.compare(i, delimitador.size(), delimitador) != 0) {
            significativo = true;
            linhaInicio = linha;
        }
        if (c == '\'' || c == '"' || c == '`') {
            size_t j = i + 1;
            for (;;) {
                if (j >= t.size()) erro(std::string("unterminated ") + (c == '`' ? "name" : "text"));
                if (t[j] == '\\' && c != '`') {
                    j += 2;
                    continue;
                }
                if (t[j] == c) {
                    // A doubled quote is content, not the end of the run.
                    if (j + 1 < t.size() && t[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                if (t[j] == '\n') ++linha;
                ++j;
            }
            atual.append(t.substr(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        // Two dashes open a comment only before a blank or at the end of the text, so "5--3" stays
        // an expression.
        if ((c == '-' && i + 2 <= t.size() && t.compare(i, 2, "--") == 0 && (i + 2 == t.size() || espaco(t[i + 2]))) ||
            c == '#') {
            size_t fim = t.find('\n', i);
            if (fim == std::string_view::npos) fim = t.size();
            atual.append(t.substr(i, fim - i));
            i = fim;
            continue;
        }
        if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
            size_t fim = t.find("*/", i + 2);
            if (fim == std::string_view::npos) erro("unterminated comment");
            for (size_t k = i; k < fim; ++k)
                if (t[k] == '\n') ++linha;
            atual.append(t.substr(i, fim + 2 - i));
            i = fim + 2;
            continue;
        }
        if (t.compare(i, delimitador.size(), delimitador) == 0) {
            fechar();
            i += delimitador.size();
            continue;
        }
        atual += c;
        ++i;
    }
    // The last statement needs no delimiter after it.
    fechar();
    return saida;
}

}  // namespace zarn
