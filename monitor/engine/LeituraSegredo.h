// Reads a secret (a password to scramble) without showing it: from the terminal with its echo off, or, when
// the standard input is not a terminal, as its first line, so that it can be piped from a file or a program.
#pragma once
#include <string>
#include <string_view>

namespace zarn {

// On a terminal: writes `pergunta` to the standard error, reads one line with the echo off and puts the
// terminal back as it was, also when the program is interrupted (Ctrl-C) while it waits; Ctrl-Z is held
// off meanwhile. Otherwise: reads the first line of the standard input, without a prompt. The line end
// ("\n" or "\r\n") is not part of the secret. False when the input ends before a line began, or when the
// terminal cannot be set (the secret is then not read).
bool lerSegredo(std::string_view pergunta, std::string& segredo);

}  // namespace zarn
