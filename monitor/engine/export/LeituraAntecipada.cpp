/*
 * Circulates four blocks between two queues: the thread takes one from livres_, fills it with up
 * to 256 converted records and puts it in prontos_; proximo() hands out its rows and gives it
 * back. With no free block the thread waits, which limits what is held to 1024 records. The mutex
 * guards the queues and the stop flag, while a block has one owner at a time and is filled and
 * read without the lock.
 */
#include "export/LeituraAntecipada.h"

#include <utility>

#include "dbf/DbfReader.h"

namespace zarn {

namespace {
constexpr std::size_t kLinhasPorBloco = 256;
constexpr int kBlocos = 4;
}  // namespace

LeituraAntecipada::LeituraAntecipada(DbfReader& r, const std::vector<Coluna>& colunas) {
    for (int i = 0; i < kBlocos; ++i) {
        auto b = std::make_unique<Bloco>();
        b->linhas.resize(kLinhasPorBloco);
        livres_.push_back(std::move(b));
    }
    thread_ = std::thread([this, &r, &colunas] { ler(r, colunas); });
}

LeituraAntecipada::~LeituraAntecipada() {
    {
        std::lock_guard l(mutex_);
        // Seen only when the thread next asks for a free block, so the join may wait for the
        // current block to be filled.
        parar_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void LeituraAntecipada::ler(DbfReader& r, const std::vector<Coluna>& colunas) {
    LeitorColunas leitor(r, colunas);
    for (bool fim = false; !fim;) {
        std::unique_ptr<Bloco> b;
        {
            std::unique_lock l(mutex_);
            cv_.wait(l, [&] { return parar_ || !livres_.empty(); });
            if (parar_) return;
            b = std::move(livres_.front());
            livres_.pop_front();
        }
        b->n = 0;
        try {
            while (b->n < kLinhasPorBloco) {
                if (!r.proximo()) {
                    b->fim = fim = true;
                    break;
                }
                leitor.converter(b->linhas[b->n]);  // straight into the block's kept buffers
                ++b->n;
            }
        } catch (...) {
            // The rows converted before the error stay valid: a failure at record 301 leaves the
            // second block with n = 44, and proximo() returns those first.
            b->erro = std::current_exception();
            b->fim = fim = true;
        }
        {
            std::lock_guard l(mutex_);
            prontos_.push_back(std::move(b));
        }
        cv_.notify_all();
    }
}

const std::vector<ValorSql>* LeituraAntecipada::proximo() {
    // A loop, since a block can arrive empty: 512 records fill two blocks, and the end is found in
    // a third with n = 0.
    while (!atual_ || posicao_ == atual_->n) {
        if (atual_ && atual_->fim) {
            if (thread_.joinable()) thread_.join();
            if (atual_->erro) {
                std::exception_ptr e = std::exchange(atual_->erro, nullptr);
                std::rethrow_exception(e);
            }
            return nullptr;
        }
        std::unique_lock l(mutex_);
        if (atual_) livres_.push_back(std::move(atual_));
        cv_.notify_all();
        cv_.wait(l, [&] { return !prontos_.empty(); });
        atual_ = std::move(prontos_.front());
        prontos_.pop_front();
        posicao_ = 0;
    }
    return &atual_->linhas[posicao_++];
}

}  // namespace zarn
