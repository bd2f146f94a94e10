#!/usr/bin/python3
"""./run demo: the monitor headless on a local sandbox.

Builds a sandbox under build/demo: the ERP's export and import folders of two companies, a private MariaDB
server, an FTP server and an HTTP server on 127.0.0.1; writes monitor.ini; drops the ERP's triggers
(export.txt, import.txt); runs `sartel --headless --once`; and shows what the monitor left behind.
--orvex: then the order desk reads the orders, opens an order's items and the catalogue, saves a picture of
each window in build/demo/fotos and ends (under xvfb-run where there is no display); --manual leaves it
open for a person instead. Ends with one verdict line: "Demo: tudo certo (...)" or "Demo: FALHOU: ..." (1).
--tls: the three servers speak TLS only (a CA made for the sandbox), and both programs' settings turn TLS on:
DADOS SSL=1/SSL_CA, CONFIG ftpTLS=S/ftpCA, an https urlSite/URL_SITE with its CA.
"""
import argparse
import hashlib
import json
import os
import shutil
import signal
import sqlite3
import ssl
import subprocess
import sys
import time
import traceback
import urllib.request

# What the demo checked: (what, passed), for the verdict line.
CHECKS = []


def check(what, ok):
    CHECKS.append((what, bool(ok)))
    return bool(ok)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sandbox  # noqa: E402

CNPJ1, CNPJ2 = "12345678", "87654321"


def scramble(sartel, text):
    # The password on the standard input, as the README tells: never on a command line that others can see.
    return subprocess.run([sartel, "--scramble"], input=text + "\n", capture_output=True, text=True,
                          check=True).stdout.strip()


def write_ini(path, sb, folders, sartel):
    lines = [
        "[DADOS]",
        "path_import=" + folders["i1"], "path_export=" + folders["e1"],
        "cnpj1=" + CNPJ1, "cnpj2=" + CNPJ2,
        "SERVER=127.0.0.1", "PORT=%d" % sb.db.port, "USER=" + sb.db.user,
        "SENHA=" + scramble(sartel, sb.db.password),
        "[DADOS2]", "path_import2=" + folders["i2"], "path_export2=" + folders["e2"],
        "[CONFIG]", "usar_2=S", "apenasUm=1", "exibeMensagem=1", "usaNotaFiscal=0", "sistemaSiteZarn=1",
        "tempoVerific=60", "usaFTP=S",
        "pathFTP=127.0.0.1", "portaFTP=%d" % sb.ftp.port, "userFTP=zarn",
        "senhaFTP=" + scramble(sartel, "ftp-demo"),
        "urlSite=%s" % site_url(sb),
    ]
    if sb.tls:
        lines[lines.index("[DADOS2]"):lines.index("[DADOS2]")] = ["SSL=1", "SSL_CA=" + sb.ca, "SSL_VERIFICAR=1"]
        lines += ["ftpTLS=S", "ftpCA=" + sb.ca, "siteCA=" + sb.ca]
    with open(path, "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")


def site_url(sb):
    return "%s://127.0.0.1:%d" % ("https" if sb.tls else "http", sb.http.port)


def make_erp_tables(folder, build):
    """The ERP's five DBF tables (cp1252, with accents) and the work file the installation copies in."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    subprocess.run(["/usr/bin/python3", os.path.join(root, "tests", "support", "erp_tables.py"), folder,
                    "--produtos", "200", "--clientes", "100"], check=True)
    shutil.copy(os.path.join(build, "bin", "tmp_retaguarda.db"), os.path.join(folder, "tmp_retaguarda.db"))


def show_mobile_db(path):
    rel = os.path.relpath(path)
    if not os.path.exists(path):
        print("  %s: (none)" % rel)
        return
    con = sqlite3.connect(path)
    tables = [r[0] for r in con.execute("select name from sqlite_master where type='table' order by name")]
    counts = ", ".join("%s %d" % (t, con.execute('select count(*) from "%s"' % t).fetchone()[0]) for t in tables)
    print("  %s: %s" % (rel, counts))
    row = con.execute("select * from produtos limit 1").fetchone() if "produtos" in tables else None
    if row:
        print("    first product: %s" % (row[:6],))
    con.close()


def make_site_orders(sartel, sb, home):
    """The company's tables on the site, made by the monitor itself, with orders waiting for the ERP."""
    for n in (1, 2):
        subprocess.run([sartel, "--criar-tabelas", str(n), "--home", home], check=True)
    sb.db.sql("INSERT INTO `%spedidos` (numero,codCliente,razao,total,identificacao,statusRetorno) VALUES "
              "(1,10,'Padaria Pão Quente',12.5,'3',-1),(2,11,'Café do Largo',7,'3',-1),"
              "(3,12,'Mercado Central',30,'3',-1)" % CNPJ1, "zarn")
    sb.db.sql("INSERT INTO `%sitens` (numPedido,codItem,descricao,quantidade,quantidade_f,valor,subTotal,"
              "identificacao) VALUES (1,5,'Farinha de trigo',2,2.5,5,12.5,'3'),(2,6,'Açúcar',1,NULL,7,7,'3')"
              % CNPJ1, "zarn")


def show_site_catalogue(sb, cnpj):
    for t in ("produtos", "clientes", "usuarios"):
        try:
            n = sb.db.sql("SELECT COUNT(*) FROM `%s%s`" % (cnpj, t), "zarn").strip()
        except subprocess.CalledProcessError as e:
            n = "(no table: %s)" % e.stderr.strip()
        print("  site table %s%s: %s rows" % (cnpj, t, n))


def make_ped_st(folder, rows):
    """ped_st.dbf with the ERP's statuses: rows of (route, order number, status digit, value, remark)."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    descricao = os.path.join(folder, "ped_st.json")
    with open(descricao, "w", encoding="utf-8") as f:
        json.dump({"path": os.path.join(folder, "ped_st.dbf"),
                   "fields": "ROTA N(5,0); PEDIDO N(10,0); STATUS C(1); VALOR_RET N(12,2); OBS_RET C(40)",
                   "records": [list(r) for r in rows]}, f)
    subprocess.run(["/usr/bin/python3", os.path.join(root, "tests", "support", "dbf_fixture.py"), descricao], check=True)
    os.remove(descricao)


def show_ftp_upload(sb, cnpj, local_db):
    """The company's FTP folder after the export, matriz.txt against the MD5 of the local retaguarda.db, and
    the same checksum read back over HTTP from the site's web root."""
    remote = os.path.join(sb.ftp_root, "www", "ftpclientes", cnpj)
    if not os.path.isdir(remote):
        print("  FTP /www/ftpclientes/%s: (none)" % cnpj)
        return
    for name in sorted(os.listdir(remote)):
        p = os.path.join(remote, name)
        print("  FTP /www/ftpclientes/%s/%s%s" % (cnpj, name, ": %d bytes" % os.path.getsize(p) if os.path.isfile(p) else "/"))
    matriz_path = os.path.join(remote, "matriz.txt")
    if os.path.exists(matriz_path) and os.path.exists(local_db):
        with open(matriz_path) as f:
            matriz = f.read().strip()
        with open(local_db, "rb") as f:
            local = hashlib.md5(f.read()).hexdigest().upper()
        print("  matriz.txt %s, MD5 of %s %s: %s" % (matriz, os.path.relpath(local_db), local,
                                                     "equal" if matriz == local else "DIFFERENT"))
    check("matriz.txt published with the MD5 of retaguarda.db", os.path.exists(matriz_path)
          and os.path.exists(local_db) and matriz == local)
    url = "%s/ftpclientes/%s/matriz.txt" % (site_url(sb), cnpj)
    context = ssl.create_default_context(cafile=sb.ca) if sb.tls else None
    try:
        print("  GET %s -> %s" % (url, urllib.request.urlopen(url, timeout=10, context=context).read().decode().strip()))
    except OSError as e:
        print("  GET %s -> %s" % (url, e))


def show_tls(sb):
    """What the server says of the programs' sessions: every client connection of user zarn was encrypted."""
    rows = sb.db.sql("SHOW GLOBAL STATUS WHERE variable_name IN ('Ssl_accepts', 'Ssl_finished_accepts')").strip()
    print("  MariaDB TLS handshakes: %s" % rows.replace("\t", " ").replace("\n", ", "))
    print("  FTP sessions over TLS: %d" % sum(1 for line in open(sb.ftp.log.name, errors="replace")
                                             if "AUTH TLS successful" in line or "AUTH SSL successful" in line))


def show_order_files(folder):
    import dbfread
    for name in ("pedidos.dbf", "it_ped.dbf", "st_ped.dbf"):
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            print("  %s: (none)" % os.path.relpath(path))
            continue
        rows = list(dbfread.DBF(path, load=True))
        print("  %s: %d records (read by dbfread)" % (os.path.relpath(path), len(rows)))
        for r in rows[:3]:
            print("    " + ", ".join("%s=%s" % (k, v) for k, v in list(r.items())[:7]))


def demo_invoices(sartel, sb, home, folders):
    """The invoice system on: the ERP drops a transmitted invoice and an error report into company 1's
    export folder; sartel --headless records them on the site and deletes them."""
    ini = os.path.join(home, "monitor.ini")
    with open(ini, encoding="utf-8", newline="") as f:
        text = f.read()
    with open(ini, "w", encoding="utf-8", newline="") as f:
        f.write(text.replace("usaNotaFiscal=0", "usaNotaFiscal=1"))
    sb.db.sql("INSERT INTO `%spedidos` (numero, identificacao, statusRetorno, stnf) VALUES"
              " (9123, '7', 0, 'P'), (9124, '7', 0, 'P');" % CNPJ1, "zarn")
    doc = b'<?xml version="1.0" encoding="UTF-8"?><nfeProc><NFe><infNFe Id="NFe9123"/></NFe></nfeProc>'
    with open(os.path.join(folders["e1"], "NF9123-7-OK.xml"), "wb") as f:
        f.write(doc)
    with open(os.path.join(folders["e1"], "NF9124-7-ER.txt"), "wb") as f:
        f.write(b"Rejeicao 539: \r\nDuplicidade de NF-e\r\n")
    print("== invoice results dropped: %s" % " ".join(sorted(n for n in os.listdir(folders["e1"]) if n.startswith("NF"))))
    print("== sartel --headless --home %s (invoice system on)" % os.path.relpath(home))
    proc = subprocess.Popen([sartel, "--headless", "--home", home], stdout=subprocess.DEVNULL)
    start = time.monotonic()
    left = None
    while time.monotonic() - start < 15:
        left = [n for n in os.listdir(folders["e1"]) if n.startswith("NF")]
        if not left:
            break
        time.sleep(0.05)
    took = time.monotonic() - start
    proc.send_signal(signal.SIGTERM)
    rc = proc.wait(30)
    print("== result files %s after %.2f s; sartel ended with %d"
          % ("left: " + " ".join(left) if left else "recorded and deleted", took, rc))
    print("  site orders (numero, identificacao, stnf, mensagem_nf):")
    for row in sb.db.sql("SELECT numero, identificacao, stnf, mensagem_nf FROM `%spedidos` WHERE numero IN (9123, 9124)"
                         " ORDER BY numero" % CNPJ1, "zarn").splitlines():
        print("    " + row)
    print("  invoice documents (numPedido, rota, bytes, same as the file):")
    for row in sb.db.sql("SELECT numPedido, rota, LENGTH(dadosNota), dadosNota = UNHEX('%s') FROM `%snotas`"
                         % (doc.hex(), CNPJ1), "zarn").splitlines():
        print("    " + row)
    check("invoice results recorded and deleted", not left)
    check("sartel --headless ended on SIGTERM with 0", rc == 0)
    return 0 if not left and rc == 0 else 1


ORDERS = """CREATE TABLE IF NOT EXISTS `{p}pedidos` (id int(11) NOT NULL AUTO_INCREMENT, numero int(11), vendedor int(11),
  codCliente int(11), nFant varchar(40), razao varchar(40), cnpj varchar(20), ie varchar(40), fone varchar(20),
  email varchar(100), data varchar(12), subTotal double, desconto double, totVenda double, totBonif double,
  total double, identificacao varchar(40), usuario varchar(40), obs varchar(320), prazo varchar(100),
  conPag varchar(100), statusInterno int(11), statusRetorno int(11), statusTrivo int(11) DEFAULT 0,
  dataInsert date, PRIMARY KEY (id)) ENGINE=InnoDB DEFAULT CHARSET=utf8;
CREATE TABLE IF NOT EXISTS `{p}itens` (id int(11) NOT NULL AUTO_INCREMENT, numPedido int(11), codItem int(11),
  descricao varchar(100), un varchar(2), quantidade int(11), quantidade_f double, valor double, data varchar(12),
  subTotal double, identificacao varchar(40), dataInsert date, PRIMARY KEY (id)) ENGINE=InnoDB DEFAULT CHARSET=utf8;
"""


def seed_orders(sb, cnpj, first):
    """Three orders with their items for the order desk to list (tables made here only when missing)."""
    sql = ORDERS.format(p=cnpj)
    for i, (razao, nfant) in enumerate([("MERCADO BOM PRECO LTDA", "Bom Preco"), ("PADARIA PAO QUENTE", "Pao Quente"),
                                        ("SUPERMERCADO ESTRELA", "Estrela")]):
        n = first + i
        sql += ("INSERT INTO `%spedidos` (numero, vendedor, codCliente, nFant, razao, cnpj, ie, fone, email, data,"
                " subTotal, desconto, totVenda, totBonif, total, identificacao, usuario, obs, prazo, conPag,"
                " statusRetorno) VALUES (%d, 1, %d, '%s', '%s', '00000000000100', 'ISENTO', '1130000000', 'a@b.c',"
                " '2025-03-1%d', %d.5, 0, %d.5, 0, %d.5, '%d', 'vendedor1', 'Entregar pela manha', '28/35 dias',"
                " 'Boleto', -1);\n" % (cnpj, n, 100 + i, nfant, razao, i, 100*(i+1), 100*(i+1), 100*(i+1), i + 1))
        for k in range(2 + i):
            sql += ("INSERT INTO `%sitens` (numPedido, codItem, descricao, un, quantidade, quantidade_f, valor, data,"
                    " subTotal, identificacao) VALUES (%d, %d, 'PRODUTO %d', 'UN', %d, 0, 9.9, '2025-03-10', %.1f, '%d');\n"
                    % (cnpj, n, 200 + k, 200 + k, k + 1, 9.9 * (k + 1), i + 1))
    sb.db.sql(sql, database="zarn")


def run_orvex(build, sb, folder, manual):
    """The order desk on the sandbox: its pictures tour (orvex --fotos), or, with `manual`, open for a person
    under the user's display until it is closed."""
    orvex, sartel = os.path.join(build, "bin", "orvex"), os.path.join(build, "bin", "sartel")
    home, erp = os.path.join(folder, "orvex"), os.path.join(folder, "erp", "orvex")
    os.makedirs(home, exist_ok=True)
    os.makedirs(erp, exist_ok=True)
    seed_orders(sb, CNPJ1, 1001)
    seed_orders(sb, CNPJ2, 2001)
    senha = scramble(sartel, sb.db.password)
    lines = ["[DADOS]", "NOME_EMP=Empresa 1", "CNPJ=" + CNPJ1, "NOME_EMP2=Empresa 2", "CNPJ2=" + CNPJ2,
             "SERVER=127.0.0.1", "PORT=%d" % sb.db.port, "USER=" + sb.db.user, "SENHA=" + senha,
             "PATH=" + erp, "NFANT=0", "URL_SITE=" + site_url(sb)]
    if sb.tls:
        lines += ["SSL=1", "SSL_CA=" + sb.ca, "SSL_VERIFICAR=1", "URL_SITE_CA=" + sb.ca]
    with open(os.path.join(home, "config.ini"), "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    # F10 downloads what the monitor published: the export's database, or the empty template.
    for cnpj, e in ((CNPJ1, "e1"), (CNPJ2, "e2")):
        src = os.path.join(folder, "erp", e, "retaguarda.db")
        if not os.path.exists(src):
            src = os.path.join(build, "bin", "tmp_retaguarda.db")
        dst = os.path.join(sb.ftp_root, "www", "ftpclientes", cnpj)
        os.makedirs(dst, exist_ok=True)
        if os.path.exists(src) and not os.path.exists(os.path.join(dst, "retaguarda.db")):
            shutil.copy(src, os.path.join(dst, "retaguarda.db"))
    display = os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY")
    if manual:
        if not display:
            print("orvex --manual needs a display (DISPLAY is not set)")
            check("orvex opened for a person", False)
            return 1
        print("== orvex --home %s  (F12 orders, Enter items, F11 converts into %s, F10 catalogue, Esc ends)"
              % (os.path.relpath(home), os.path.relpath(erp)))
        # The catalogue viewer keeps its local copy in the current folder: run it inside its home.
        rc = subprocess.run([orvex, "--home", home], cwd=home).returncode
        return 0 if check("orvex ended with 0", rc == 0) else 1
    fotos = os.path.join(folder, "fotos")
    shutil.rmtree(fotos, ignore_errors=True)
    cmd = [orvex, "--home", home, "--fotos", fotos]
    if not display:
        if not shutil.which("xvfb-run"):
            print("orvex needs a display: DISPLAY is not set and xvfb-run (package xvfb) is missing")
            check("orvex had a display", False)
            return 1
        cmd = ["xvfb-run", "-a"] + cmd
    print("== %s" % " ".join(os.path.relpath(c) if os.path.isabs(c) else c for c in cmd))
    try:
        rc = subprocess.run(cmd, cwd=home, timeout=180).returncode
    except subprocess.TimeoutExpired:
        rc = None
    print("== orvex %s" % ("did not end within 180 s" if rc is None else "ended with %d" % rc))
    names = ("orvex-main.png", "orvex-itens.png", "orvex-basedados.png")
    for n in names:
        p = os.path.join(fotos, n)
        print("  %s: %s" % (os.path.relpath(p), "%d bytes" % os.path.getsize(p) if os.path.exists(p) else "(none)"))
    ok = check("orvex listed the orders, photographed its windows and ended with 0", rc == 0)
    ok = check("the three pictures of orvex", all(os.path.exists(os.path.join(fotos, n)) for n in names)) and ok
    return 0 if ok else 1


def show_file(path, since=None, encoding="utf-8"):
    rel = os.path.relpath(path)
    if not os.path.exists(path):
        print("  %s: (none)" % rel)
        return
    with open(path, encoding=encoding, errors="replace") as f:
        text = f.read().rstrip("\r\n").replace("\r", "")
    if since and since in text:
        text = text[text.rindex("\n", 0, text.index(since)) + 1:] if "\n" in text[:text.index(since)] else text
    print("  %s:" % rel)
    for line in text.split("\n"):
        print("    " + line)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True)
    ap.add_argument("--tls", action="store_true",
                    help="TLS only on the site database, the FTP server and the web server, verified with a sandbox CA")
    ap.add_argument("--orvex", action="store_true",
                    help="after the monitor's run, photograph the order desk's windows on the sandbox")
    ap.add_argument("--manual", action="store_true",
                    help="with --orvex: leave the order desk open for a person (needs a display; Esc ends)")
    args = ap.parse_args()
    inicio = time.monotonic()
    try:
        rc = demo(args)
    except Exception as e:  # the verdict line says it too
        traceback.print_exc()
        print("Demo: FALHOU: %s: %s (%.0f s)" % (type(e).__name__, e, time.monotonic() - inicio))
        return 1
    falhas = [what for what, ok in CHECKS if not ok]
    if rc == 0 and not falhas:
        print("Demo: tudo certo (%d verificações em %.0f s)" % (len(CHECKS), time.monotonic() - inicio))
        return 0
    print("Demo: FALHOU: %s (%.0f s)" % ("; ".join(falhas) or "exit status %d" % rc, time.monotonic() - inicio))
    return 1


def demo(args):
    args.build = os.path.abspath(args.build)
    sartel = os.path.join(args.build, "bin", "sartel")
    folder = os.path.join(args.build, "demo")

    print("== sandbox in %s" % folder)
    with sandbox.Sandbox(folder, tls=args.tls) as sb:
        print("   MariaDB on 127.0.0.1:%d, FTP on 127.0.0.1:%d, HTTP on 127.0.0.1:%d%s"
              % (sb.db.port, sb.ftp.port, sb.http.port,
                 " (TLS only: require_secure_transport, AUTH TLS, https; CA %s)" % os.path.relpath(sb.ca)
                 if args.tls else ""))
        home = os.path.join(folder, "home")
        folders = {k: os.path.join(folder, "erp", k) for k in ("e1", "i1", "e2", "i2")}
        for p in [home] + list(folders.values()):
            os.makedirs(p, exist_ok=True)
        write_ini(os.path.join(home, "monitor.ini"), sb, folders, sartel)
        make_erp_tables(folders["e1"], args.build)
        make_site_orders(sartel, sb, home)
        # The ERP has taken order 3 and returns its status: it reaches the site and the order is no longer new.
        make_ped_st(folders["e1"], [(3, 3, "1", None, "separado")])

        # The ERP asks: company 1 for a data export, both companies for an import.
        with open(os.path.join(folders["e1"], "export.txt"), "w") as f:
            f.write("EXPORTAR DADOS\r\n")
        for k in ("i1", "i2"):
            open(os.path.join(folders[k], "import.txt"), "w").close()

        print("== sartel --headless --once --home %s" % os.path.relpath(home))
        rc = subprocess.run([sartel, "--headless", "--once", "--home", home]).returncode
        print("== exit status %d" % rc)
        check("sartel --headless --once ended with 0", rc == 0)
        sai = os.path.join(folders["e1"], "sai.txt")
        check("company 1's sai.txt says ok", os.path.exists(sai) and open(sai, "rb").read().strip() == b"ok")
        for k in ("e1", "e2"):
            show_file(os.path.join(folders[k], "sai.txt"), encoding="cp1252")  # the ERP's code page
        for k in ("e1", "i1", "e2", "i2"):
            print("  %s: %s" % (os.path.relpath(folders[k]), " ".join(sorted(os.listdir(folders[k]))) or "(empty)"))
        show_mobile_db(os.path.join(folders["e1"], "retaguarda.db"))
        show_ftp_upload(sb, CNPJ1, os.path.join(folders["e1"], "retaguarda.db"))
        print("  site order 3 (numero, statusRetorno, obsRetorno): %s"
              % sb.db.sql("SELECT numero, statusRetorno, obsRetorno FROM `%spedidos` WHERE numero = 3" % CNPJ1,
                          "zarn").strip().replace("\t", ", "))
        show_site_catalogue(sb, CNPJ1)
        if args.tls:
            show_tls(sb)
        print("  %s: %s" % (os.path.relpath(os.path.join(folders["e1"], "retaguarda.db.old")),
                            "present" if os.path.exists(os.path.join(folders["e1"], "retaguarda.db.old")) else "(none)"))
        show_order_files(folders["i1"])
        check("order files for company 1 written", all(os.path.exists(os.path.join(folders["i1"], n))
                                                       for n in ("pedidos.dbf", "it_ped.dbf", "st_ped.dbf")))
        show_file(os.path.join(home, "log.txt"), since=" Abertura do sistema.")
        rc = demo_invoices(sartel, sb, home, folders) or rc
        if args.orvex:
            rc = run_orvex(args.build, sb, folder, args.manual) or rc
    return rc


if __name__ == "__main__":
    sys.exit(main())
