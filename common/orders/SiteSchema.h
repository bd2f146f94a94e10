// A company's order tables on the site: their creation (tables, the procedure that deletes orders without
// items, the dataInsert triggers) and the upkeep that brings older tables up to date. TPedidos offers
// these as its operations; each takes the company prefix and a connection object or none.
#pragma once
#include <string>
#include <string_view>

namespace zarn {

class TConexao;

// The scripts, for a prefix already accepted (aceitarPrefixo).
std::string scriptTabelas(std::string_view p);        // the monitor's seven tables
std::string scriptTabelasBalcao(std::string_view p);  // the order desk's older orders and items tables
std::string scriptProcedures(std::string_view p);
std::string scriptTriggers(std::string_view p);

// Creates the company's tables, then its procedure and triggers. True when the connection opened and
// the table script ran (the monitor: every statement without error). Never raises.
bool criarTabelas(const std::string& pCnpj, TConexao* pCon);
// The procedure (an existing one stays: its creation fails and that is ignored) and the triggers
// (replaced on every run). Outcome not reported; failures are logged in the monitor.
void criarProcedures(const std::string& pCnpj, TConexao* pCon);
void criarTriggers(const std::string& pCnpj, TConexao* pCon);
// Adds what later versions introduced (six checks); true when at least one check found what it looks
// for or added it. Then gives the items table its index on (numPedido, identificacao) and brings the
// catalogue tables up to their layout (SiteCatalogo.h: missing columns, text columns narrower than their
// ERP fields, the codigo index); neither changes the result.
// Never raises.
bool verificarTabelas(const std::string& pCnpj, TConexao* pCon);

}  // namespace zarn
