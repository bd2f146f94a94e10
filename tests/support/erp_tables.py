#!/usr/bin/python3
"""Sample ERP export tables usr.dbf, prd.dbf, cli.dbf, emp.dbf and par.dbf with Portuguese text in cp1252
(accents and single quotes), deterministic from the record number.

  erp_tables.py DIR [--usuarios N] [--produtos N] [--clientes N] [--empresas N] [--parametros N]
                [--tabelas usr,prd,cli,emp,par] [--writer dbf|raw] [--largura-total [--variante N]]

--largura-total fills every character field to its full width with an accented letter in the last
position (codes at the width of their fields too): the texts that real data reaches and that a narrower
column on the way refuses or cuts. --variante N changes those texts, for a second export that differs
from the first in every text.

--writer dbf (default) writes through python3-dbf; --writer raw writes the bytes itself (fast enough for
hundreds of thousands of records)."""
import argparse
import datetime
import os
import struct

USR = [("COD_VENDED", "N", 6, 0), ("APELIDO", "C", 10, 0), ("SENHA", "C", 10, 0), ("ROTA", "N", 4, 0),
       ("GERENTE", "C", 1, 0), ("PERC_BONIF", "N", 6, 2), ("EXIBE_CUST", "C", 1, 0), ("EXIBE_C_OP", "C", 1, 0)]

PRD = [("COD_RED", "N", 8, 0), ("REF_FORN", "C", 13, 0), ("DENOM", "C", 53, 0), ("UNIDADE", "C", 2, 0),
       ("CUSTO", "N", 12, 2), ("CUSTO_OP", "N", 12, 2), ("VALOR", "N", 12, 2), ("MARGEN_P", "N", 8, 2),
       ("MARGEN_V", "N", 12, 2)]
for _n in range(1, 10):
    PRD += [("VALOR_%d" % _n, "N", 12, 2), ("MARGEN_P_%d" % _n, "N", 8, 2), ("MARGEN_V_%d" % _n, "N", 12, 2)]
PRD += [("ESTOQUE", "N", 12, 3), ("MEDIAVENDA", "N", 12, 3), ("STATUS_EST", "C", 1, 0), ("ULT_D_CHEG", "C", 8, 0),
        ("QTD_MOV_V", "N", 12, 3), ("TIPO", "C", 1, 0), ("PROMO", "C", 1, 0), ("DATA_PROMO", "D", 8, 0),
        ("PRECOMIN", "N", 12, 2), ("QTDMIN", "N", 8, 1), ("DETALHES_1", "C", 254, 0), ("DETALHES_2", "C", 136, 0),
        ("IMAGEM", "C", 60, 0), ("COD_CLASSE", "C", 3, 0), ("CLASSE", "C", 20, 0), ("COD_SUB_C", "C", 2, 0),
        ("SUB_CLASSE", "C", 20, 0), ("COD_SEGMEN", "C", 1, 0), ("SEGMENTO", "C", 20, 0), ("MARCA", "C", 20, 0)]

CLI = [("COD_CLI", "N", 8, 0), ("N_FANT", "C", 50, 0), ("RAZAO", "C", 50, 0), ("ENDERECO", "C", 50, 0),
       ("COMPLEM", "C", 15, 0), ("BAIRRO", "C", 20, 0), ("CIDADE", "C", 20, 0), ("UF", "C", 2, 0),
       ("LIBERADO", "C", 1, 0), ("CNPJ_CPF", "C", 14, 0), ("ROTA", "N", 4, 0), ("VENCIDO", "N", 12, 2),
       ("A_VENCER", "N", 12, 2), ("LIMITE", "N", 12, 2), ("TABELA", "N", 2, 0), ("EMAIL", "C", 60, 0),
       ("TELEFONE", "C", 30, 0), ("CONTATO", "C", 60, 0), ("VENDEDOR", "N", 6, 0), ("PERC_BONIF", "N", 6, 2),
       ("TOT_FATUR", "N", 14, 2), ("TOT_BONIF", "N", 14, 2), ("DATA_INI_F", "C", 8, 0), ("MAPEAMENTO", "C", 6, 0),
       ("OBS", "C", 254, 0), ("EXTRATO", "C", 254, 0)]

EMP = [("LIBERADO", "C", 1, 0), ("N_FANT", "C", 50, 0), ("RAZAO", "C", 50, 0), ("ENDERECO", "C", 50, 0),
       ("NUMERO", "C", 10, 0), ("CIDADE", "C", 20, 0), ("UF", "C", 2, 0), ("CEP", "C", 10, 0),
       ("EMAIL", "C", 60, 0), ("TELEFONE", "C", 30, 0), ("CNPJ", "C", 14, 0)]

PAR = [("DATABASE", "C", 8, 0), ("VENCIDOS", "C", 1, 0), ("A_VENCER", "C", 1, 0), ("ESTOQUE", "C", 1, 0),
       ("TABELAS", "C", 1, 0)] + [("NOME_TAB%d" % n, "C", 8, 0) for n in range(6)] + [("BONIFICA", "C", 1, 0)] + \
      [("NOME_TAB%d" % n, "C", 8, 0) for n in range(6, 10)] + \
      [("MARGEM", "C", 1, 0), ("CALC_BON", "C", 1, 0), ("LIB_BLOQ", "C", 1, 0), ("CLONAR_PED", "C", 1, 0)]

CIDADES = ["São Paulo", "Goiânia", "Maceió", "Florianópolis", "Ribeirão Preto", "Jundiaí"]
PALAVRAS = ["Pão", "Açúcar", "Café", "Feijão", "Maçã", "Limão", "Óleo", "Sabão", "Farinha", "Macarrão"]


def usuario(i):
    return {"COD_VENDED": i + 1, "APELIDO": "vend%d" % (i + 1), "SENHA": "s%04d'x" % i, "ROTA": i % 50,
            "GERENTE": "S" if i % 10 == 0 else "N", "PERC_BONIF": (i % 20) / 4.0,
            "EXIBE_CUST": "S" if i % 2 else "N", "EXIBE_C_OP": None if i % 3 == 0 else "N"}


def produto(i):
    r = {"COD_RED": i + 1, "REF_FORN": "REF-%07d" % i,
         "DENOM": "%s %s D'Ávila nº %d" % (PALAVRAS[i % 10], PALAVRAS[(i // 10) % 10], i),
         "UNIDADE": "UN" if i % 3 else "KG", "CUSTO": (i % 997) + 0.25, "CUSTO_OP": (i % 991) + 0.5,
         "VALOR": (i % 1000) + 1.5, "MARGEN_P": (i % 50) + 0.1, "MARGEN_V": (i % 300) + 0.75}
    for n in range(1, 10):
        r["VALOR_%d" % n] = None if (i + n) % 7 == 0 else (i % 1000) + n + 0.05 * n
        r["MARGEN_P_%d" % n] = (i + n) % 40 + 0.5
        r["MARGEN_V_%d" % n] = (i + n) % 200 + 0.25
    r.update({"ESTOQUE": (i % 5000) / 8.0, "MEDIAVENDA": (i % 77) / 3.0 if i % 5 else None,
              "STATUS_EST": "ABC"[i % 3], "ULT_D_CHEG": "2024%02d%02d" % (i % 12 + 1, i % 28 + 1),
              "QTD_MOV_V": (i % 123) * 1.5, "TIPO": "P", "PROMO": "S" if i % 4 == 0 else "N",
              "DATA_PROMO": None if i % 2 else datetime.date(2024, i % 12 + 1, i % 28 + 1),
              "PRECOMIN": (i % 100) + 0.99, "QTDMIN": (i % 9) + 0.5,
              "DETALHES_1": "Detalhe do produto %d com acentuação: ção, ã, é, ü; 'aspas'" % i,
              "DETALHES_2": "Obs. %d" % i, "IMAGEM": "C:\\fotos\\prod%d.jpg" % (i + 1),
              "COD_CLASSE": "%03d" % (i % 20), "CLASSE": "Classe %d" % (i % 20), "COD_SUB_C": "%02d" % (i % 9),
              "SUB_CLASSE": "Subclasse %d" % (i % 9), "COD_SEGMEN": str(i % 5), "SEGMENTO": "Alimentação",
              "MARCA": "Marca %s" % PALAVRAS[i % 10]})
    return r


def cliente(i):
    return {"COD_CLI": i + 1, "N_FANT": "Mercearia %s %d" % (PALAVRAS[i % 10], i),
            "RAZAO": "Comércio de Alimentos O'Neil %d Ltda" % i, "ENDERECO": "Rua José de Alencar, %d" % i,
            "COMPLEM": "Sala %d" % i, "BAIRRO": "Jardim América", "CIDADE": CIDADES[i % 6], "UF": "SP",
            "LIBERADO": "S" if i % 9 else "N", "CNPJ_CPF": "%014d" % (11222333000100 + i), "ROTA": i % 50,
            "VENCIDO": (i % 13) * 10.5, "A_VENCER": (i % 17) * 20.25, "LIMITE": 1000 + i % 5000,
            "TABELA": i % 10, "EMAIL": "cliente%d@exemplo.com.br" % i, "TELEFONE": "(11) 3%03d-%04d" % (i % 1000, i % 10000),
            "CONTATO": "João Conceição", "VENDEDOR": i % 30 + 1, "PERC_BONIF": (i % 8) / 2.0,
            "TOT_FATUR": (i % 1000) * 123.45, "TOT_BONIF": (i % 100) * 1.5,
            "DATA_INI_F": "2023%02d01" % (i % 12 + 1), "MAPEAMENTO": "M%05d" % (i % 100000),
            "OBS": "Entregar após às 14h; portão 'B'", "EXTRATO": "Título %d vence em 30 dias" % i}


def empresa(i):
    return {"LIBERADO": "S", "N_FANT": "Distribuidora Pão & Cia %d" % (i + 1), "RAZAO": "Distribuidora D'Água Ltda",
            "ENDERECO": "Av. Paulista", "NUMERO": str(1000 + i), "CIDADE": "São Paulo", "UF": "SP",
            "CEP": "01310-100", "EMAIL": "contato@distribuidora.com.br", "TELEFONE": "(11) 3000-0000",
            "CNPJ": "%014d" % (12345678000190 + i)}


def parametro(i):
    r = {"DATABASE": "2024%02d15" % (i % 12 + 1), "VENCIDOS": "S", "A_VENCER": "S", "ESTOQUE": "N", "TABELAS": "S",
         "BONIFICA": "N", "MARGEM": "S", "CALC_BON": "N", "LIB_BLOQ": "S", "CLONAR_PED": "N"}
    for n in range(10):
        r["NOME_TAB%d" % n] = "Tab%d%s" % (n, "ç" if n == 3 else "")
    return r


ACENTOS = "çãéõúÇÃÉÕÚ"
CODIGOS = {"COD_VENDED": 900000, "COD_RED": 90000000, "COD_CLI": 90000000}


def largura_total(campos, fazer, variante):
    """The generator's record with every C field at its full width, an accent last, and wide codes."""
    def registro(i):
        r = fazer(i)
        for n, t, l, _ in campos:
            if t == "C":
                base = "%d%s%d " % (i, n.lower(), variante) + "Ação D'Ávila São João " * 20
                r[n] = (base[:l - 1] + ACENTOS[(i + variante + len(n)) % len(ACENTOS)])[-l:] if l > 1 else \
                    ACENTOS[(i + variante) % len(ACENTOS)]
            elif n in CODIGOS:
                r[n] = CODIGOS[n] + i
        return r
    return registro


TABELAS = {"usr": (USR, usuario), "prd": (PRD, produto), "cli": (CLI, cliente), "emp": (EMP, empresa),
           "par": (PAR, parametro)}


def gravar_dbf(caminho, campos, registros, codepage):
    import dbf
    descricao = "; ".join("%s %s" % (n, "D" if t == "D" else ("%s(%d)" % (t, l) if t == "C" else "N(%d,%d)" % (l, d)))
                     for n, t, l, d in campos)
    t = dbf.Table(caminho, descricao, codepage=codepage, dbf_type="db3")
    t.open(dbf.READ_WRITE)
    for r in registros:
        t.append(tuple(r.get(n) for n, _, _, _ in campos))
    t.close()


def campo_raw(v, t, l, d, codepage):
    if v is None:
        return b" " * l
    if t == "C":
        return v.encode(codepage)[:l].ljust(l, b" ")
    if t == "D":
        return v.strftime("%Y%m%d").encode()
    s = ("%*.*f" % (l, d, v)).encode()
    if len(s) > l:
        raise ValueError("number does not fit")
    return s


def gravar_raw(caminho, campos, registros, codepage):
    hoje = datetime.date.today()
    tam_reg = 1 + sum(l for _, _, l, _ in campos)
    with open(caminho, "wb") as f:
        f.write(struct.pack("<BBBBIHH17xB2x", 3, hoje.year - 1900, hoje.month, hoje.day, 0,
                            32 + 32 * len(campos) + 1, tam_reg, 0x03))
        for n, t, l, d in campos:
            f.write(struct.pack("<11sc4xBB14x", n.encode(), t.encode(), l, d))
        f.write(b"\r")
        conta = 0
        buf = []
        for r in registros:
            buf.append(b" " + b"".join(campo_raw(r.get(n), t, l, d, codepage) for n, t, l, d in campos))
            conta += 1
            if len(buf) >= 1000:
                f.write(b"".join(buf))
                buf = []
        f.write(b"".join(buf))
        f.write(b"\x1a")
        f.seek(4)
        f.write(struct.pack("<I", conta))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pasta")
    ap.add_argument("--usuarios", type=int, default=5)
    ap.add_argument("--produtos", type=int, default=20)
    ap.add_argument("--clientes", type=int, default=10)
    ap.add_argument("--empresas", type=int, default=1)
    ap.add_argument("--parametros", type=int, default=1)
    ap.add_argument("--tabelas", default="usr,prd,cli,emp,par")
    ap.add_argument("--writer", choices=["dbf", "raw"], default="dbf")
    ap.add_argument("--largura-total", action="store_true")
    ap.add_argument("--variante", type=int, default=0)
    ap.add_argument("--codepage", default="cp1252", help="code page of the texts (and of the language byte)")
    ap.add_argument("--sem-idioma", action="store_true",
                    help="language byte 0, as ERPs write that leave the code page unsaid")
    a = ap.parse_args()
    quantos = {"usr": a.usuarios, "prd": a.produtos, "cli": a.clientes, "emp": a.empresas, "par": a.parametros}
    os.makedirs(a.pasta, exist_ok=True)
    for nome in a.tabelas.split(","):
        campos, fazer = TABELAS[nome]
        if a.largura_total:
            fazer = largura_total(campos, fazer, a.variante)
        registros = (fazer(i) for i in range(quantos[nome]))
        caminho = os.path.join(a.pasta, nome + ".dbf")
        (gravar_dbf if a.writer == "dbf" else gravar_raw)(caminho, campos, registros, a.codepage)
        if a.sem_idioma:
            with open(caminho, "r+b") as f:
                f.seek(29)
                f.write(b"\x00")


if __name__ == "__main__":
    main()
