#include "db/DataSetFiltro.h"

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "base/Errors.h"
#include "base/TextUtil.h"
#include "db/DataSet.h"

namespace zarn::filtro {

namespace {

std::optional<double> comoNumero(std::string_view s) {
    std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// A value of the row being tested. Its text is read without a copy where it is held as such (a literal, a
// text or integer column); its number only when a comparison needs one.
class Operando {
public:
    virtual ~Operando() = default;
    // False for a null. Otherwise `t` is the text, held by the dataset, the operand or `apoio`.
    virtual bool texto(const DataSet& ds, std::string& apoio, std::string_view& t) const = 0;
    // The number the value reads as, if any; `t` is its text as texto() gave it.
    virtual std::optional<double> numero(const DataSet& ds, std::string_view t) const = 0;
    // A literal's text, the same for every row; nullptr for anything else.
    virtual const std::string* constante() const { return nullptr; }
    // A column whose text is its stored value: its index; -1 for anything else.
    virtual int colunaDireta() const { return -1; }
};

class Literal : public Operando {
public:
    Literal(std::string t, bool numerico) : texto_(std::move(t)) {
        if (numerico) numero_ = comoNumero(texto_);
    }
    bool texto(const DataSet&, std::string&, std::string_view& t) const override {
        t = texto_;
        return true;
    }
    std::optional<double> numero(const DataSet&, std::string_view) const override { return numero_; }
    const std::string* constante() const override { return &texto_; }

private:
    std::string texto_;
    std::optional<double> numero_;
};

class Coluna : public Operando {
public:
    Coluna(int i, TipoCampo t)
        : indice_(i),
          numerico_(t == TipoCampo::Inteiro || t == TipoCampo::InteiroLongo || t == TipoCampo::Real ||
                    t == TipoCampo::Moeda || t == TipoCampo::Decimal),
          armazenado_(textoEhArmazenado(t)) {}
    bool texto(const DataSet& ds, std::string& apoio, std::string_view& t) const override {
        const auto& v = ds.valor(indice_);
        if (!v) return false;
        if (armazenado_) {
            t = *v;
        } else {
            apoio = ds.texto(indice_);
            t = apoio;
        }
        return true;
    }
    int colunaDireta() const override { return armazenado_ ? indice_ : -1; }
    // A number column reads its stored form ("." as decimal point), any other its text.
    std::optional<double> numero(const DataSet& ds, std::string_view t) const override {
        return comoNumero(numerico_ ? std::string_view(*ds.valor(indice_)) : t);
    }

private:
    int indice_;
    bool numerico_;
    bool armazenado_;
};

// Changes the case of `r` in place (the length stays: only ASCII and Latin-1 letters of UTF-8 change).
void trocarCaixaEm(std::string& r, bool alta);

class Caixa : public Operando {
public:
    Caixa(std::unique_ptr<Operando> o, bool alta) : o_(std::move(o)), alta_(alta) {}
    bool texto(const DataSet& ds, std::string& apoio, std::string_view& t) const override {
        if (!o_->texto(ds, apoio, t)) return false;
        if (t.data() != apoio.data() || t.size() != apoio.size()) apoio.assign(t);
        trocarCaixaEm(apoio, alta_);
        t = apoio;
        return true;
    }
    // A change of case leaves the reading of a number as it was.
    std::optional<double> numero(const DataSet& ds, std::string_view t) const override { return o_->numero(ds, t); }

private:
    std::unique_ptr<Operando> o_;
    bool alta_;
};

// The forms a like pattern takes: anything, the whole text, its start, its end, a part of it (a pattern
// whose only wildcards are runs of % at either end), or else the general match.
enum class Forma { Qualquer, Igual, Comeca, Termina, Contem, Geral };

// A like pattern known before any row, in its form: for Geral the pattern, otherwise the text between the
// runs of %.
class Padrao {
public:
    explicit Padrao(const std::string& p) {
        const size_t ini = p.find_first_not_of('%');
        if (ini == std::string::npos) {
            forma_ = p.empty() ? Forma::Igual : Forma::Qualquer;
            return;
        }
        const size_t fim = p.find_last_not_of('%') + 1;
        parte_ = p.substr(ini, fim - ini);
        if (parte_.find_first_of("%_") != std::string::npos) {
            forma_ = Forma::Geral;
            parte_ = p;
            return;
        }
        const bool antes = ini > 0, depois = fim < p.size();
        forma_ = antes && depois ? Forma::Contem : antes ? Forma::Termina : depois ? Forma::Comeca : Forma::Igual;
    }
    Forma forma() const { return forma_; }
    const std::string& parte() const { return parte_; }
    [[gnu::always_inline]] bool casa(std::string_view t) const {
        switch (forma_) {
        case Forma::Qualquer: return true;
        case Forma::Igual: return t == parte_;
        case Forma::Comeca: return t.starts_with(parte_);
        case Forma::Termina: return t.ends_with(parte_);
        case Forma::Contem: return t.find(parte_) != std::string_view::npos;
        default: return casaLike(t, parte_);
        }
    }

private:
    Forma forma_ = Forma::Geral;
    std::string parte_;
};

enum class Op { Igual, Diferente, Menor, MenorIgual, Maior, MaiorIgual, Like, Nulo, NaoNulo };

class Comparacao : public Expressao {
public:
    Comparacao(std::unique_ptr<Operando> a, Op op, std::unique_ptr<Operando> b)
        : a_(std::move(a)), op_(op), b_(std::move(b)) {
        if (op_ == Op::Like && b_->constante()) padrao_.emplace(*b_->constante());
    }
    bool avaliar(const DataSet& ds) const override {
        // Room for texts that are not held as such (a converted number or date, a change of case), kept
        // from row to row; a comparison never evaluates another one inside it.
        thread_local std::string apoioA, apoioB;
        std::string_view a, b;
        const bool temA = a_->texto(ds, apoioA, a);
        if (op_ == Op::Nulo) return !temA;
        if (op_ == Op::NaoNulo) return temA;
        if (!temA) return false;
        if (padrao_) return padrao_->casa(a);
        if (!b_->texto(ds, apoioB, b)) return false;
        if (op_ == Op::Like) return casaLike(a, b);
        int c = 0;
        const std::optional<double> na = a_->numero(ds, a);
        const std::optional<double> nb = na ? b_->numero(ds, b) : std::nullopt;
        if (na && nb)
            c = *na < *nb ? -1 : (*na > *nb ? 1 : 0);
        else
            c = a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
        switch (op_) {
        case Op::Igual: return c == 0;
        case Op::Diferente: return c != 0;
        case Op::Menor: return c < 0;
        case Op::MenorIgual: return c <= 0;
        case Op::Maior: return c > 0;
        default: return c >= 0;
        }
    }

private:
    std::unique_ptr<Operando> a_;
    Op op_;
    std::unique_ptr<Operando> b_;
    std::optional<Padrao> padrao_;  // a like with a literal pattern
};

// The search of the order desk's grids: one `column like 'pattern'`, or several joined by or, on columns whose
// text is their stored value. A row passes when one of those cells is held and matches the pattern in its
// form, the terms tried in the expression's order; the rows are read as they are held.
class BuscaColunas : public Expressao {
public:
    struct Termo {
        int indice;
        Padrao padrao;
    };
    explicit BuscaColunas(std::vector<Termo> termos) : termos_(std::move(termos)) {}
    bool avaliar(const DataSet& ds) const override {
        for (const Termo& t : termos_) {
            const auto& v = ds.valor(t.indice);
            if (v && t.padrao.casa(*v)) return true;
        }
        return false;
    }
    // Every row of a dataset holds one value per field of its layout, which resolved the indexes.
    bool filtrar(const std::vector<DataSet::Linha>& linhas, std::vector<size_t>& passam) const override {
        for (size_t i = 0; i < linhas.size(); ++i)
            if (casa(linhas[i])) passam.push_back(i);
        return true;
    }
    // `a or b` of two searches: one search of a's terms, then b's.
    static std::shared_ptr<const Expressao> ou(const std::shared_ptr<const Expressao>& a,
                                               const std::shared_ptr<const Expressao>& b);

private:
    bool casa(const DataSet::Linha& l) const {
        for (const Termo& t : termos_) {
            const auto& v = l[static_cast<size_t>(t.indice)];
            if (v && t.padrao.casa(*v)) return true;
        }
        return false;
    }

    std::vector<Termo> termos_;
};

class Logica : public Expressao {
public:
    enum class Tipo { E, Ou, Nao };
    Logica(Tipo t, std::shared_ptr<const Expressao> a, std::shared_ptr<const Expressao> b = {})
        : t_(t), a_(std::move(a)), b_(std::move(b)) {}
    bool avaliar(const DataSet& ds) const override {
        if (t_ == Tipo::Nao) return !a_->avaliar(ds);
        if (t_ == Tipo::E) return a_->avaliar(ds) && b_->avaliar(ds);
        return a_->avaliar(ds) || b_->avaliar(ds);
    }

private:
    Tipo t_;
    std::shared_ptr<const Expressao> a_, b_;
};

std::shared_ptr<const Expressao> BuscaColunas::ou(const std::shared_ptr<const Expressao>& a,
                                                  const std::shared_ptr<const Expressao>& b) {
    const auto* ba = dynamic_cast<const BuscaColunas*>(a.get());
    const auto* bb = dynamic_cast<const BuscaColunas*>(b.get());
    if (!ba || !bb) return std::make_shared<Logica>(Logica::Tipo::Ou, a, b);
    std::vector<Termo> termos = ba->termos_;
    termos.insert(termos.end(), bb->termos_.begin(), bb->termos_.end());
    return std::make_shared<BuscaColunas>(std::move(termos));
}

struct Token {
    enum Tipo { Nome, Numero, Texto, Simbolo, Fim } tipo = Fim;
    std::string texto;
};

class Analisador {
public:
    Analisador(std::string_view t, const DataSet& ds) : ds_(ds) { tokenizar(t); }

    std::shared_ptr<const Expressao> tudo() {
        auto e = ou();
        if (atual().tipo != Token::Fim) erro("unexpected '" + atual().texto + "'");
        return e;
    }

private:
    [[noreturn]] void erro(const std::string& m) const { throw ErroConversao("Filter expression: " + m); }

    void tokenizar(std::string_view t) {
        size_t i = 0;
        while (i < t.size()) {
            char c = t[i];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i;
            } else if (c == '\'') {
                std::string s;
                ++i;
                for (;;) {
                    if (i >= t.size()) erro("unterminated text");
                    if (t[i] == '\'') {
                        if (i + 1 < t.size() && t[i + 1] == '\'') {
                            s += '\'';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    s += t[i++];
                }
                tokens_.push_back({Token::Texto, s});
            } else if ((c >= '0' && c <= '9') || (c == '-' && i + 1 < t.size() && t[i + 1] >= '0' && t[i + 1] <= '9')) {
                size_t j = i + 1;
                while (j < t.size() && ((t[j] >= '0' && t[j] <= '9') || t[j] == '.')) ++j;
                tokens_.push_back({Token::Numero, std::string(t.substr(i, j - i))});
                i = j;
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '[' || c == '"') {
                if (c == '[' || c == '"') {
                    char fim = c == '[' ? ']' : '"';
                    size_t j = t.find(fim, i + 1);
                    if (j == std::string_view::npos) erro("unterminated name");
                    tokens_.push_back({Token::Nome, std::string(t.substr(i + 1, j - i - 1))});
                    i = j + 1;
                    continue;
                }
                size_t j = i + 1;
                while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '_')) ++j;
                tokens_.push_back({Token::Nome, std::string(t.substr(i, j - i))});
                i = j;
            } else if (c == '<' || c == '>') {
                if (i + 1 < t.size() && (t[i + 1] == '=' || (c == '<' && t[i + 1] == '>'))) {
                    tokens_.push_back({Token::Simbolo, std::string(t.substr(i, 2))});
                    i += 2;
                } else {
                    tokens_.push_back({Token::Simbolo, std::string(1, c)});
                    ++i;
                }
            } else if (c == '=' || c == '(' || c == ')') {
                tokens_.push_back({Token::Simbolo, std::string(1, c)});
                ++i;
            } else {
                erro(std::string("unexpected character '") + c + "'");
            }
        }
        tokens_.push_back({});
    }

    const Token& atual() const { return tokens_[pos_]; }
    bool palavra(const char* p) const { return atual().tipo == Token::Nome && iequals(atual().texto, p); }
    bool simbolo(const char* s) const { return atual().tipo == Token::Simbolo && atual().texto == s; }
    void avancar() {
        if (atual().tipo != Token::Fim) ++pos_;
    }

    std::shared_ptr<const Expressao> ou() {
        auto e = e_();
        while (palavra("or")) {
            avancar();
            e = BuscaColunas::ou(e, e_());
        }
        return e;
    }

    std::shared_ptr<const Expressao> e_() {
        auto e = nao();
        while (palavra("and")) {
            avancar();
            e = std::make_shared<Logica>(Logica::Tipo::E, e, nao());
        }
        return e;
    }

    // Parentheses, "not" and upper()/lower() nest by recursion: deeper than any filter needs is refused
    // before it can exhaust the stack.
    static constexpr int kProfundidadeMaxima = 256;
    struct Nivel {
        explicit Nivel(Analisador& a) : a_(a) {
            if (++a_.profundidade_ > kProfundidadeMaxima) a_.erro("nested too deeply");
        }
        ~Nivel() { --a_.profundidade_; }
        Analisador& a_;
    };

    std::shared_ptr<const Expressao> nao() {
        const Nivel nivel(*this);
        if (palavra("not")) {
            avancar();
            return std::make_shared<Logica>(Logica::Tipo::Nao, nao());
        }
        if (simbolo("(")) {
            // A parenthesis opens either a sub-expression or nothing else in this grammar.
            avancar();
            auto e = ou();
            if (!simbolo(")")) erro("')' expected");
            avancar();
            return e;
        }
        return comparacao();
    }

    std::shared_ptr<const Expressao> comparacao() {
        auto a = operando();
        Op op;
        if (palavra("like")) {
            op = Op::Like;
        } else if (palavra("is")) {
            avancar();
            bool negado = palavra("not");
            if (negado) avancar();
            if (!palavra("null")) erro("'null' expected");
            avancar();
            return std::make_shared<Comparacao>(std::move(a), negado ? Op::NaoNulo : Op::Nulo, nullptr);
        } else if (simbolo("=")) {
            op = Op::Igual;
        } else if (simbolo("<>")) {
            op = Op::Diferente;
        } else if (simbolo("<")) {
            op = Op::Menor;
        } else if (simbolo("<=")) {
            op = Op::MenorIgual;
        } else if (simbolo(">")) {
            op = Op::Maior;
        } else if (simbolo(">=")) {
            op = Op::MaiorIgual;
        } else {
            erro("comparison expected");
        }
        avancar();
        auto b = operando();
        if (op == Op::Like && b->constante() && a->colunaDireta() >= 0)
            return std::make_shared<BuscaColunas>(
                std::vector<BuscaColunas::Termo>{{a->colunaDireta(), Padrao(*b->constante())}});
        return std::make_shared<Comparacao>(std::move(a), op, std::move(b));
    }

    std::unique_ptr<Operando> operando() {
        const Nivel nivel(*this);
        Token t = atual();
        if (t.tipo == Token::Texto || t.tipo == Token::Numero) {
            avancar();
            return std::make_unique<Literal>(t.texto, true);
        }
        if (t.tipo != Token::Nome) erro("value expected");
        avancar();
        if ((iequals(t.texto, "upper") || iequals(t.texto, "lower")) && simbolo("(")) {
            avancar();
            auto o = operando();
            if (!simbolo(")")) erro("')' expected");
            avancar();
            return std::make_unique<Caixa>(std::move(o), iequals(t.texto, "upper"));
        }
        int i = ds_.indiceCampo(t.texto);
        if (i < 0) erro("field '" + t.texto + "' not found");
        return std::make_unique<Coluna>(i, ds_.campos()[static_cast<size_t>(i)].tipo);
    }

    const DataSet& ds_;
    std::vector<Token> tokens_;
    size_t pos_ = 0;
    int profundidade_ = 0;
};

void trocarCaixaEm(std::string& r, bool alta) {
    for (size_t i = 0; i < r.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(r[i]);
        if (alta && c >= 'a' && c <= 'z')
            r[i] = static_cast<char>(c - 32);
        else if (!alta && c >= 'A' && c <= 'Z')
            r[i] = static_cast<char>(c + 32);
        else if (c == 0xC3 && i + 1 < r.size()) {
            unsigned char d = static_cast<unsigned char>(r[i + 1]);
            if (alta && d >= 0xA0 && d <= 0xBE && d != 0xB7)
                r[i + 1] = static_cast<char>(d - 0x20);
            else if (!alta && d >= 0x80 && d <= 0x9E && d != 0x97)
                r[i + 1] = static_cast<char>(d + 0x20);
            ++i;
        }
    }
}

std::string trocarCaixa(std::string_view s, bool alta) {
    std::string r(s);
    trocarCaixaEm(r, alta);
    return r;
}

}  // namespace

std::string maiusculas(std::string_view s) { return trocarCaixa(s, true); }
std::string minusculas(std::string_view s) { return trocarCaixa(s, false); }

bool casaLike(std::string_view t, std::string_view p) {
    // Iterative match with backtracking to the latest '%'.
    size_t i = 0, j = 0, estrela = std::string_view::npos, marca = 0;
    while (i < t.size()) {
        if (j < p.size() && (p[j] == '_' || (p[j] != '%' && p[j] == t[i]))) {
            ++i;
            ++j;
        } else if (j < p.size() && p[j] == '%') {
            estrela = j++;
            marca = i;
        } else if (estrela != std::string_view::npos) {
            j = estrela + 1;
            i = ++marca;
        } else {
            return false;
        }
    }
    while (j < p.size() && p[j] == '%') ++j;
    return j == p.size();
}

bool Expressao::filtrar(const std::vector<DataSet::Linha>&, std::vector<size_t>&) const { return false; }

std::shared_ptr<const Expressao> compilar(std::string_view texto, const DataSet& ds) {
    return Analisador(texto, ds).tudo();
}

}  // namespace zarn::filtro
