// Progress callbacks of a file transfer and the time limit that ended one, shared by the FTP and HTTP clients.
#pragma once
#include <cstdint>
#include <functional>

namespace zarn {

// Each member may be empty. For one transfer: `inicio` once when it starts, with the expected size in bytes
// (0 when unknown); `andamento` repeatedly (at least about once a second, also while nothing moves, so a
// window can process its messages) with the expected size and the bytes moved so far: a non-zero answer
// aborts the transfer, which then fails; `fim` once at the end, whether it succeeded or not. An exception
// thrown by a callback aborts the transfer and leaves the client's call unchanged.
// Which time limit ended a request: none, the connect (tempoConexao), no useful progress (tempoOcioso: a
// silent server or a trickle) or the whole call (tempoTotal).
enum class LimiteTempo { Nenhum, Conexao, Ocioso, Total };

// The time limits of one request, in milliseconds (0: none of our own); their meaning is LimitesRede's
// (base/ParametrosRede.h): tempoConexao, tempoOcioso, tempoTotal.
struct LimitesTransferencia {
    long conexaoMs = 0;
    long ociosoMs = 0;
    long totalMs = 0;
};

struct ProgressoTransferencia {
    std::function<void(std::int64_t esperado)> inicio;
    std::function<int(std::int64_t esperado, std::int64_t feitos)> andamento;
    std::function<void()> fim;
};

}  // namespace zarn
