#!/usr/bin/python3
"""The hand-rolled peer of the export: python3-dbfread into sqlite3 with executemany, one transaction per
table, field values as dbfread gives them.  peer_export.py DBF_FOLDER DATABASE"""
import sqlite3
import sys

from dbfread import DBF

PRODUTOS = ["codigo", "referencia", "descricao", "unidade", "tipo", "valor"] + ["valor_%d" % n for n in range(1, 6)] + \
    ["estoque", "precomin", "qtdmin", "status_est", "detalhes", "detalhes_2", "datachegada", "custo", "custo_op",
     "margem_p", "margem_v"] + sum((["margem_p%d" % n, "margem_v%d" % n] for n in range(1, 6)), []) + \
    sum((["valor_%d" % n, "margem_p%d" % n, "margem_v%d" % n] for n in range(6, 10)), []) + \
    ["mediavenda", "qtd_mov_v", "imagem", "promo", "data_promo", "cod_classe", "classe", "cod_sub_classe",
     "sub_classe", "cod_segmento", "segmento", "marca"]
CAMPOS_PRD = ["COD_RED", "REF_FORN", "DENOM", "UNIDADE", "TIPO", "VALOR"] + ["VALOR_%d" % n for n in range(1, 6)] + \
    ["ESTOQUE", "PRECOMIN", "QTDMIN", "STATUS_EST", "DETALHES_1", "DETALHES_2", "ULT_D_CHEG", "CUSTO", "CUSTO_OP",
     "MARGEN_P", "MARGEN_V"] + sum((["MARGEN_P_%d" % n, "MARGEN_V_%d" % n] for n in range(1, 6)), []) + \
    sum((["VALOR_%d" % n, "MARGEN_P_%d" % n, "MARGEN_V_%d" % n] for n in range(6, 10)), []) + \
    ["MEDIAVENDA", "QTD_MOV_V", "IMAGEM", "PROMO", "DATA_PROMO", "COD_CLASSE", "CLASSE", "COD_SUB_C", "SUB_CLASSE",
     "COD_SEGMEN", "SEGMENTO", "MARCA"]
CLIENTES = ["codigo", "nome", "razao", "cnpj", "telefone", "endereco", "bairro", "cidade", "uf", "email", "rota",
            "vencidos", "a_vencer", "limite", "liberado", "tabela", "contato", "vendedor", "perc_bonif",
            "tot_faturado", "tot_bonificado", "data_ini_f", "mapeamento", "obs", "extrato"]
CAMPOS_CLI = ["COD_CLI", "N_FANT", "RAZAO", "CNPJ_CPF", "TELEFONE", "ENDERECO", "BAIRRO", "CIDADE", "UF", "EMAIL",
              "ROTA", "VENCIDO", "A_VENCER", "LIMITE", "LIBERADO", "TABELA", "CONTATO", "VENDEDOR", "PERC_BONIF",
              "TOT_FATUR", "TOT_BONIF", "DATA_INI_F", "MAPEAMENTO", "OBS", "EXTRATO"]


def carregar(db, dbf, tabela, colunas, campos):
    sql = "insert into %s(%s) values(%s)" % (tabela, ", ".join(colunas), ",".join("?" * len(colunas)))
    linhas = (tuple(str(r[c]) if hasattr(r[c], "isoformat") else r[c] for c in campos) for r in DBF(dbf))
    db.execute("delete from " + tabela)
    with db:
        db.executemany(sql, linhas)


def main():
    pasta, banco = sys.argv[1], sys.argv[2]
    db = sqlite3.connect(banco)
    carregar(db, pasta + "/prd.dbf", "produtos", PRODUTOS, CAMPOS_PRD)
    carregar(db, pasta + "/cli.dbf", "clientes", CLIENTES, CAMPOS_CLI)
    db.close()


if __name__ == "__main__":
    main()
