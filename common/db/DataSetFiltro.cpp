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

struct Valor {
    std::optional<std::string> texto;  // nullopt: null
    std::optional<double> numero;      // when the value reads as a number
};

std::optional<double> comoNumero(std::string_view s) {
    std::string t = trim(s);
    if (t.empty()) return std::nullopt;
    double v = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

class Operando {
public:
    virtual ~Operando() = default;
    virtual Valor valor(const DataSet& ds) const = 0;
};

class Literal : public Operando {
public:
    Literal(std::string t, bool numerico) : v_{std::move(t), std::nullopt} {
        if (numerico) v_.numero = comoNumero(*v_.texto);
    }
    Valor valor(const DataSet&) const override { return v_; }

private:
    Valor v_;
};

class Coluna : public Operando {
public:
    Coluna(int i, TipoCampo t) : indice_(i), tipo_(t) {}
    Valor valor(const DataSet& ds) const override {
        Valor v;
        const auto& bruto = ds.valor(indice_);
        if (!bruto) return v;
        bool numerico = tipo_ == TipoCampo::Inteiro || tipo_ == TipoCampo::InteiroLongo || tipo_ == TipoCampo::Real ||
                        tipo_ == TipoCampo::Moeda || tipo_ == TipoCampo::Decimal;
        v.texto = ds.texto(indice_);
        v.numero = comoNumero(numerico ? *bruto : *v.texto);
        return v;
    }

private:
    int indice_;
    TipoCampo tipo_;
};

class Caixa : public Operando {
public:
    Caixa(std::unique_ptr<Operando> o, bool alta) : o_(std::move(o)), alta_(alta) {}
    Valor valor(const DataSet& ds) const override {
        Valor v = o_->valor(ds);
        if (v.texto) v.texto = alta_ ? maiusculas(*v.texto) : minusculas(*v.texto);
        return v;
    }

private:
    std::unique_ptr<Operando> o_;
    bool alta_;
};

enum class Op { Igual, Diferente, Menor, MenorIgual, Maior, MaiorIgual, Like, Nulo, NaoNulo };

class Comparacao : public Expressao {
public:
    Comparacao(std::unique_ptr<Operando> a, Op op, std::unique_ptr<Operando> b)
        : a_(std::move(a)), op_(op), b_(std::move(b)) {}
    bool avaliar(const DataSet& ds) const override {
        Valor a = a_->valor(ds);
        if (op_ == Op::Nulo) return !a.texto;
        if (op_ == Op::NaoNulo) return a.texto.has_value();
        Valor b = b_->valor(ds);
        if (!a.texto || !b.texto) return false;
        if (op_ == Op::Like) return casaLike(*a.texto, *b.texto);
        int c = 0;
        if (a.numero && b.numero)
            c = *a.numero < *b.numero ? -1 : (*a.numero > *b.numero ? 1 : 0);
        else
            c = a.texto->compare(*b.texto) < 0 ? -1 : (*a.texto == *b.texto ? 0 : 1);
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
            e = std::make_shared<Logica>(Logica::Tipo::Ou, e, e_());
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

std::string trocarCaixa(std::string_view s, bool alta) {
    std::string r(s);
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

std::shared_ptr<const Expressao> compilar(std::string_view texto, const DataSet& ds) {
    return Analisador(texto, ds).tudo();
}

}  // namespace zarn::filtro
