#!/usr/bin/python3
"""Seeds of fuzz_registrosiguais: a side byte (even: the old copy, odd: the mobile database) and a SQLite
file of the target's table. The rows are those of the target's fixed file, as they are or changed, so that
the fuzzer starts from records that the filter proves unchanged, changed ones, repeated and NULL codes.
Run: /usr/bin/python3 fuzz/corpus/registrosiguais.py (writes fuzz/corpus/registrosiguais/)."""
import os
import sqlite3
import tempfile

TABELA = ("create table produtos (nome varchar(40), obs text, codigo varchar(20), preco float, "
          "estoque integer)")
PASTA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "registrosiguais")


def linhas_fixas():
    """The fixed file's rows, as the target's statements give them."""
    r = []
    for i in range(1, 41):
        n = str(i)
        codigo = "'P" + n + "'" if i % 7 == 0 else "null" if i == 40 else "'10 '" if i == 39 else "'" + n + "'"
        obs = "'obs " + n + "'" if i % 3 else "null"
        r.append("('produto " + n + "', " + obs + ", " + codigo + ", " + n + ".25, " + n + ")")
    return r


def banco(linhas, pagina=512):
    with tempfile.TemporaryDirectory() as d:
        arquivo = os.path.join(d, "b.db")
        con = sqlite3.connect(arquivo)
        con.execute("pragma page_size = %d" % pagina)
        con.execute(TABELA)
        for l in linhas:
            con.execute("insert into produtos values " + l)
        con.commit()
        con.close()
        with open(arquivo, "rb") as f:
            return f.read()


def main():
    os.makedirs(PASTA, exist_ok=True)
    fixas = linhas_fixas()
    alteradas = list(fixas)
    alteradas[2] = "('produto tres', 'obs 3', '3', 3.25, 3)"
    alteradas[10] = "('produto 11', 'obs 11', '11', 11.5, 11)"
    alteradas[20] = "('produto 21', null, 21, 21.25, 21)"  # the code as a number
    repetidas = fixas[:20] + ["('outro 5', null, '5', 5.25, 5)", "('produto 6', null, ' 6', 6.25, 6)"]
    sementes = {
        "iguais_antigo": (0, banco(fixas)),
        "iguais_novo": (1, banco(fixas)),
        "alteradas_antigo": (0, banco(alteradas)),
        "repetidas_novo": (1, banco(repetidas)),
        "pagina1024_antigo": (0, banco(fixas, 1024)),
        # Rows of the same rowid and bytes whose code a later old row repeats.
        "repetidas_antigo": (0, banco(fixas + ["('outro 5', null, '5', 5.25, 5)", "('outro 6', null, ' 6', 6, 6)"])),
        # The same records one rowid further on.
        "deslocadas_antigo": (0, banco(["('primeiro', null, '900', 1.5, 1)"] + fixas)),
        "vazia_novo": (1, banco([])),
    }
    for nome, (lado, b) in sementes.items():
        with open(os.path.join(PASTA, nome), "wb") as f:
            f.write(bytes([lado]) + b)


if __name__ == "__main__":
    main()
