#include "LogFiles.h"

#include <fstream>
#include <mutex>

#include "Errors.h"
#include "MonitorConfig.h"
#include "TextUtil.h"

namespace zarn {

namespace {

std::mutex gLogMutex;
std::filesystem::path gPastaLog;

// Writes `conteudo` as the whole file, creating it or emptying it first.
void escreverArquivo(const std::filesystem::path& caminho, std::string_view conteudo, std::ios::openmode modo) {
    std::ofstream out(caminho, std::ios::binary | modo);
    if (!out) throw ErroArquivo("Cannot open file \"" + caminho.string() + "\"");
    out.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    out.close();
    if (!out) throw ErroArquivo("Cannot write file \"" + caminho.string() + "\"");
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

void gravarSai(std::string_view tipo, std::string_view mensagem, std::string_view empresa) {
    if (empresa != "1" && empresa != "2") return;
    const std::string kind = trim(tipo);
    std::string conteudo;
    if (iequals(kind, "ERRO")) {
        conteudo = "erro\r\n";
        if (!trim(mensagem).empty()) conteudo += std::string(mensagem) + "\r\n";
    } else if (iequals(kind, "OK")) {
        conteudo = "ok\r\n";
    } else if (iequals(kind, "INFO")) {
        conteudo = std::string(mensagem) + "\r\n";
    } else {
        return;
    }
    const TRecEmp& emp = empresa == "1" ? gConfig.emp1 : gConfig.emp2;
    escreverArquivo(std::filesystem::path(emp.path_export) / "sai.txt", conteudo, std::ios::trunc);
}

void gravarSai(std::string_view tipo, std::string_view mensagem, int empresa) {
    gravarSai(tipo, mensagem, std::to_string(empresa));
}

}  // namespace zarn
