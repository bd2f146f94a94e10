#include "LogFiles.h"

#include <fstream>
#include <mutex>
#include <optional>

#include "ArquivoDuravel.h"
#include "Errors.h"
#include "MonitorConfig.h"
#include "TextUtil.h"

namespace zarn {

namespace {

std::mutex gLogMutex;
std::mutex gSaiMutex;  // one writer of a sai.txt at a time: they share its temporary name
std::filesystem::path gPastaLog;

// Writes `conteudo` as the whole file, creating it or emptying it first.
void escreverArquivo(const std::filesystem::path& caminho, std::string_view conteudo, std::ios::openmode modo) {
    std::ofstream out(caminho, std::ios::binary | modo);
    if (!out) throw ErroArquivo("Cannot open file \"" + caminho.string() + "\"");
    out.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    out.close();
    if (!out) throw ErroArquivo("Cannot write file \"" + caminho.string() + "\"");
}

// The contents of sai.txt for a kind and a message; nothing for an unknown kind.
std::optional<std::string> conteudoSai(std::string_view tipo, std::string_view mensagem) {
    const std::string kind = trim(tipo);
    if (iequals(kind, "ERRO")) {
        std::string conteudo = "erro\r\n";
        if (!trim(mensagem).empty()) conteudo += std::string(mensagem) + "\r\n";
        return conteudo;
    }
    if (iequals(kind, "OK")) return std::string("ok\r\n");
    if (iequals(kind, "INFO")) return std::string(mensagem) + "\r\n";
    return std::nullopt;
}

}  // namespace

void definirPastaLog(const std::filesystem::path& pasta) {
    std::lock_guard lock(gLogMutex);
    gPastaLog = pasta;
}

std::filesystem::path caminhoLog() {
    std::lock_guard lock(gLogMutex);
    return gPastaLog / "log.txt";
}

void gravarLog(std::string_view texto, bool gravar) {
    if (!gravar) return;
    std::string linha(texto);
    linha += "\r\n";
    std::lock_guard lock(gLogMutex);
    escreverArquivo(gPastaLog / "log.txt", linha, std::ios::app);
}

void gravarLogData(std::string_view texto, bool gravar) {
    if (!gravar) return;
    gravarLog(agoraTexto() + std::string(texto), true);
}

void gravarSaiArquivo(const std::filesystem::path& sai, std::string_view tipo, std::string_view mensagem) {
    const std::optional<std::string> conteudo = conteudoSai(tipo, mensagem);
    if (!conteudo) return;
    // The ERP reads the file at any moment: it sees the previous status or the new one, never a cut file.
    std::lock_guard lock(gSaiMutex);
    escreverArquivoDuravel(sai, *conteudo);
}

std::filesystem::path caminhoSai(int empresa) {
    const TRecEmp& emp = empresa == 2 ? gConfig.emp2 : gConfig.emp1;
    return std::filesystem::path(emp.path_export) / "sai.txt";
}

void gravarSai(std::string_view tipo, std::string_view mensagem, std::string_view empresa) {
    if (empresa != "1" && empresa != "2") return;
    gravarSaiArquivo(caminhoSai(empresa == "1" ? 1 : 2), tipo, mensagem);
}

void gravarSai(std::string_view tipo, std::string_view mensagem, int empresa) {
    gravarSai(tipo, mensagem, std::to_string(empresa));
}

}  // namespace zarn
