// The reading and conversion of a DBF table's records on a thread of their own, a few blocks ahead of the
// step that inserts them, so that the two overlap. At most a few blocks of converted records are held, so
// memory does not grow with the table.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dbf/ConversoesSql.h"
#include "export/ExportColumns.h"

namespace zarn {

class DbfReader;

class LeituraAntecipada {
public:
    // Starts reading `r` (positioned before its first record) through `colunas`. The reader is used by
    // the thread alone until the end of the table has been returned or this object is destroyed.
    LeituraAntecipada(DbfReader& r, const std::vector<Coluna>& colunas);
    ~LeituraAntecipada();
    LeituraAntecipada(const LeituraAntecipada&) = delete;
    LeituraAntecipada& operator=(const LeituraAntecipada&) = delete;

    // The next record's values (valid until the next call), or nullptr after the last record. Raises the
    // error of reading or converting a record when the records before it have been returned.
    const std::vector<ValorSql>* proximo();

private:
    struct Bloco {
        std::vector<std::vector<ValorSql>> linhas;
        std::size_t n = 0;
        bool fim = false;
        std::exception_ptr erro;
    };
    void ler(DbfReader& r, const std::vector<Coluna>& colunas);

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<Bloco>> livres_, prontos_;
    std::unique_ptr<Bloco> atual_;
    std::size_t posicao_ = 0;
    bool parar_ = false;
    std::thread thread_;
};

}  // namespace zarn
