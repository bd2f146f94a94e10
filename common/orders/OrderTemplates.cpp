/*
 * Keeps the column layout of the three ERP order tables in one list and writes an empty dBASE file
 * for each entry. The generator and the code that asks for a column's width read the same list, so
 * a width changed here alters the generated files and the cuts made to fit them together.
 */
#include "orders/OrderTemplates.h"

#include "dbf/DbfWriter.h"

namespace zarn {

namespace {

// Both sizes are narrowed to one byte: a width above 255 would wrap around without an error.
DbfCampo numero(const char* nome, int tamanho, int decimais = 0) {
    return DbfCampo{nome, 'N', static_cast<std::uint8_t>(tamanho), static_cast<std::uint8_t>(decimais), 0};
}
DbfCampo texto(const char* nome, int tamanho) { return DbfCampo{nome, 'C', static_cast<std::uint8_t>(tamanho), 0, 0}; }

// Integers take the site's int(11); currency four decimals; texts the site's column widths (the remarks
// are cut to the 254 characters a dBASE character field holds).
constexpr int kInteiro = 11;
// The width counts the decimal point and the decimals, so with 4 decimals 13 positions remain for
// the sign and whole digits.
constexpr int kMoeda = 18;

}  // namespace

const std::vector<ModeloDbf>& modelosPedidos() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const std::vector<ModeloDbf> modelos = {
        {"pedidos_tmp.dbf",
         {numero("XML", 1),
          numero("COD_PED", kInteiro),
          numero("CODCLI", kInteiro),
          texto("N_FANT", 40),
          texto("RAZAO", 40),
          texto("CNPJ_CPF", 20),
          texto("IE", 40),
          texto("FONE", 20),
          texto("EMAIL", 100),
          texto("DATA_PED", 12),
          numero("ROTA", kInteiro),
          numero("VENDEDOR", kInteiro),
          numero("SUBTOTAL", kMoeda, 4),
          numero("DESCONTO", kMoeda, 4),
          numero("TOTVENDA", kMoeda, 4),
          numero("TOTBONIF", kMoeda, 4),
          numero("TOTAL", kMoeda, 4),
          texto("OBS", 254),
          texto("PRAZO", 100),
          texto("CONPAG", 100),
          texto("CONTATO", 40),
          texto("CEP", 20),
          texto("UF", 2),
          texto("CIDADE", 50),
          texto("BAIRRO", 50),
          texto("ENDERECO", 60),
          texto("NUMERO", 10)}},
        {"it_ped_tmp.dbf",
         {numero("XML", 1), numero("COD_PED", kInteiro), texto("COD_ITEM", kInteiro), numero("ROTA", kInteiro),
          texto("DESCRICAO", 100), numero("QUANTIDADE", kMoeda, 4), numero("VALOR", kMoeda, 4),
          numero("SUBTOTAL", kMoeda, 4)}},
        {"st_ped_tmp.dbf", {numero("PEDIDO", kInteiro), numero("ROTA", kInteiro), numero("STATUS", kInteiro)}},
    };
    return modelos;
}

void gerarModelosPedidos(const std::filesystem::path& pasta) {
    std::filesystem::create_directories(pasta);
    for (const ModeloDbf& m : modelosPedidos()) DbfWriter::criar(pasta / m.arquivo, m.campos, CodePage::Cp1252);
}

}  // namespace zarn
