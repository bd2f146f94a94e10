// The monitor's two reports: log.txt (activity log beside the program) and sai.txt (status of a company's
// latest job, in its export folder, read by the ERP). Safe to call from any thread. log.txt is UTF-8 and
// starts anew past a size, its old copies kept as log.1.txt ... log.N.txt; sai.txt is in the ERP's code page.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn {

// Folder of log.txt (the program's home folder); set once at start.
void definirPastaLog(const std::filesystem::path& pasta);
std::filesystem::path caminhoLog();

// Rotation of log.txt: before a line that would take it past `bytesMax`, log.txt becomes log.1.txt, each
// log.k.txt becomes log.(k+1).txt, the one past `arquivos` is removed, and a new log.txt starts. A line is
// never split between two files. bytesMax 0 turns rotation off. Until set: 10 MB and 5 files.
void definirRotacaoLog(std::uintmax_t bytesMax, int arquivos);
// log.txt (k 0) or its old copy log.k.txt in the log's folder.
std::filesystem::path caminhoLogAntigo(int k);

// Appends `texto` as one CRLF line to log.txt when `gravar` is true; a CR or LF inside `texto` is written
// as the two visible characters "\r" or "\n", so an entry is always one line. Concurrent callers are serialised,
// so lines are never lost or mixed. Throws ErroArquivo when the file cannot be written.
void gravarLog(std::string_view texto, bool gravar = true);
// The same line preceded by the current date and time (texto begins with a blank by convention).
void gravarLogData(std::string_view texto, bool gravar = true);

// What a log entry tells, by its form: an error (" ERRO: ", " Erro: ", "ERRO: ", " Mensagem de erro:",
// " MSG_ERRO: ", " ERRO_MSG: ", an undated "class-message" line) or a warning (" Aviso: ", "AVISO: ").
enum class Gravidade { Nenhuma, Aviso, Erro };
Gravidade gravidadeLog(std::string_view entrada);

// The console copy of the log: on, every error and warning entry gravarLog writes is also written on
// standard error (consoleErro), so that a service's journal holds the reasons. Off until turned on: the
// programs turn it on, a test's own process stays quiet. log.txt is written as before either way.
void definirEcoConsole(bool ligado);
// One line on standard error for a person: the internal names of an entry taken out (textoParaPessoa);
// under systemd (JOURNAL_STREAM or INVOCATION_ID in the environment) led by the journal's priority,
// "<3>" for an error, "<4>" for a warning, "<6>" otherwise; plain on a terminal.
void consoleErro(Gravidade g, std::string_view texto);
// A text without the names that mean something only to the program's developer: an error's class
// ("ErroArquivo-Cannot …" gives "Cannot …") and a function's name ("atualizarAll() -> ").
std::string textoParaPessoa(std::string_view texto);

// Writes the company's sai.txt anew: kind "ERRO" -> "erro" (+ the message as a second line when it is not
// blank), "OK" -> "ok", "INFO" -> the message. Kind is trimmed and compared without regard to case;
// company is "1" or "2"; anything else writes nothing. The folder and the code page (codepageDbf; a
// character the code page lacks becomes '?') come from gConfig. The file is replaced whole (written beside
// it, then renamed). Throws ErroArquivo when the file cannot be written.
void gravarSai(std::string_view tipo, std::string_view mensagem, std::string_view empresa);
void gravarSai(std::string_view tipo, std::string_view mensagem, int empresa);

// How many "erro" statuses were given to a sai.txt since the program started (whether the file could be
// written or not): a run that serves triggers and ends (--once) tells its outcome by them.
std::uint64_t errosInformados();

// The sai.txt of company 1 or 2 as the configuration names it now.
std::filesystem::path caminhoSai(int empresa);
// gravarSai into a given sai.txt (a path taken earlier, when the configuration may be changing now).
void gravarSaiArquivo(const std::filesystem::path& sai, std::string_view tipo, std::string_view mensagem);

}  // namespace zarn
