#!/usr/bin/python3
"""Writes one DBF table with python3-dbf (an independent dBASE writer) from a JSON description:
{"path": "...", "fields": "COD N(10,2); NOME C(20); DT D; OK L", "codepage": "cp1252",
 "records": [[1.5, "text", "20240305", true], [null, null, null, null]], "deleted": [1]}
Dates are "YYYYMMDD" texts; null is a blank field."""
import datetime
import json
import sys

import dbf


def valor(v, tipo):
    if v is None:
        return None
    if tipo == "D":
        return datetime.date(int(v[0:4]), int(v[4:6]), int(v[6:8]))
    return v


def main():
    descricao = json.load(open(sys.argv[1], encoding="utf-8")) if len(sys.argv) > 1 else json.load(sys.stdin)
    tipos = [f.strip().split()[1][0].upper() for f in descricao["fields"].split(";") if f.strip()]
    t = dbf.Table(descricao["path"], descricao["fields"], codepage=descricao.get("codepage", "cp1252"), dbf_type="db3")
    t.open(dbf.READ_WRITE)
    for r in descricao.get("records", []):
        t.append(tuple(valor(v, tipos[i]) for i, v in enumerate(r)))
    for i in descricao.get("deleted", []):
        dbf.delete(t[i])
    t.close()


if __name__ == "__main__":
    main()
