// Which of the two programs is running, chosen once at start, and the order desk's home folder.
//
// The form is program-wide: the site connection takes its settings and error policy from it (db/Conexao.h:
// monitor.ini, port 3306 and failures that raise in the monitor; config.ini in pastaOrderDesk(), no port and
// failures that return false in the order desk), and the order classes log only in the monitor. The monitor
// is the form until definirFormaConexao() says otherwise.
#pragma once
#include <filesystem>

namespace zarn {

enum class FormaConexao { Monitor, OrderDesk };

void definirFormaConexao(FormaConexao forma);
FormaConexao formaConexao();

// The order desk's home folder (where config.ini sits); the current folder until set.
void definirPastaOrderDesk(const std::filesystem::path& pasta);
std::filesystem::path pastaOrderDesk();
std::filesystem::path caminhoConfigIni();  // pastaOrderDesk() / "config.ini"

}  // namespace zarn
