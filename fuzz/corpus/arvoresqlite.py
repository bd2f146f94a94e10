#!/usr/bin/python3
"""Seeds of fuzz_arvoresqlite: SQLite files of every serial type, rowids of every varint length, a rowid
alias, a tree of interior and leaf pages with rows written before a column was added, a UTF-16 file, and
the files of the comparison filter's seeds (fuzz/corpus/registrosiguais, without their side byte).
Run: /usr/bin/python3 fuzz/corpus/arvoresqlite.py (writes fuzz/corpus/arvoresqlite/)."""
import os
import sqlite3

AQUI = os.path.dirname(os.path.abspath(__file__))
PASTA = os.path.join(AQUI, "arvoresqlite")


def banco(nome, pagina, comandos, codificacao=None):
    arquivo = os.path.join(PASTA, nome)
    if os.path.exists(arquivo):
        os.remove(arquivo)
    con = sqlite3.connect(arquivo)
    if codificacao:
        con.execute("pragma encoding = '%s'" % codificacao)
    con.execute("pragma page_size = %d" % pagina)
    for c in comandos:
        con.execute(c)
    con.commit()
    con.close()


def main():
    os.makedirs(PASTA, exist_ok=True)
    valores = ["null", "0", "1", "-128", "32767", "8388607", "2147483647", "140737488355327",
               "9223372036854775807", "-9223372036854775808", "2.5", "-1e300", "''", "'abc'", "'ç'", "x''",
               "x'00ff'"]
    tipos = ["create table tipos (a text, b, c real, d integer)"]
    tipos += ["insert into tipos values ('antes', %s, %s, %d)" % (v, v, i) for i, v in enumerate(valores)]
    tipos += ["create table chave (codigo integer primary key, nome)", "insert into chave values (1, 'a'), (2, 'b')",
              "create table rowids (a)"]
    tipos += ["insert into rowids (rowid, a) values (%d, %d)" % (r, r % 1000)
              for r in [-2**63, -1, 0, 127, 128, 16384, 2**35, 2**56, 2**63 - 1]]
    banco("tipos_512", 512, tipos)
    arvore = ["create table t (codigo text, nome text)"]
    arvore += ["insert into t values ('%d', 'nome %d')" % (i, i) for i in range(1, 400)]
    arvore += ["alter table t add column extra default 5", "insert into t values ('x', 'depois', 7)"]
    banco("arvore_512", 512, arvore)
    banco("utf16", 1024, ["create table t (a text)", "insert into t values ('ç')"], "UTF-16le")
    origem = os.path.join(AQUI, "registrosiguais")
    for nome in sorted(os.listdir(origem)):
        with open(os.path.join(origem, nome), "rb") as f:
            bytes_ = f.read()
        with open(os.path.join(PASTA, nome), "wb") as f:
            f.write(bytes_[1:])


if __name__ == "__main__":
    main()
