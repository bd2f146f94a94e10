-- The mobile database work file as installed in each export folder (tmp_retaguarda.db): the four tables
-- that the export fills, with their base columns (the monitor adds the later columns itself), and a
-- table with an autoincrementing key, so that the file carries SQLite's sequence table.
PRAGMA page_size = 4096;

CREATE TABLE usuarios (
  codigo integer,
  login varchar(10),
  senha varchar(10),
  rota integer,
  gerente char(1)
);

CREATE TABLE produtos (
  codigo integer,
  referencia varchar(13),
  descricao varchar(53),
  unidade varchar(2),
  tipo char(1),
  valor float,
  valor_1 float,
  valor_2 float,
  valor_3 float,
  valor_4 float,
  valor_5 float,
  estoque float,
  precomin float,
  qtdmin integer
);

CREATE TABLE clientes (
  codigo integer,
  nome varchar(50),
  razao varchar(50),
  cnpj varchar(14),
  telefone varchar(30),
  cidade varchar(20),
  email varchar(60),
  rota integer,
  vencidos float,
  a_vencer float,
  limite float,
  liberado char(1),
  tabela integer,
  contato varchar(60)
);

CREATE TABLE empresa (
  liberado char(1),
  nFant varchar(50),
  razao varchar(50),
  cnpj varchar(14),
  endereco varchar(50),
  numero varchar(10),
  cidade varchar(20),
  uf char(2),
  cep varchar(10),
  email varchar(60),
  telefone varchar(30)
);

-- Layout version of the work file; never written by the export.
CREATE TABLE versao_banco (
  id integer PRIMARY KEY AUTOINCREMENT,
  versao varchar(20)
);
