// The in-memory dataset: named typed columns, rows, a cursor, edits, filters, and its XML data packet
// (stillCommit.xml). Filled by TConexao from a server's result or loaded from a packet file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn {

enum class TipoCampo {
    Texto,         // string (WIDTH = tamanho)
    Memo,          // long text (bin.hex SUBTYPE Text)
    Inteiro,       // i1, i2, i4, ui1, ui2, ui4
    InteiroLongo,  // i8
    Real,          // r4, r8
    Moeda,         // r8 SUBTYPE Money
    Decimal,       // fixed: tamanho = precision, decimais = scale
    Logico,        // boolean
    Data,          // date
    Hora,          // time
    DataHora,      // dateTime
    Binario,       // bin.hex SUBTYPE Binary
};

struct DefCampo {
    std::string nome;
    TipoCampo tipo = TipoCampo::Texto;
    int tamanho = 0;   // characters of a text; precision of a decimal
    int decimais = 0;  // scale of a decimal
    bool autoIncremento = false;
};

// A calendar date and time of day as stored, without time zone (all zero = 30/12/1899 style "no date").
struct DataHora {
    int ano = 0, mes = 0, dia = 0;
    int hora = 0, minuto = 0, segundo = 0, milissegundo = 0;
    bool operator==(const DataHora&) const = default;
    bool temHora() const { return hora || minuto || segundo || milissegundo; }
};

// "dd/mm/yyyy" and "dd/mm/yyyy hh:mm:ss", the system's short date and long time forms.
std::string textoData(const DataHora& d);
std::string textoDataHora(const DataHora& d);
// Reads "d/m/y" (two-digit years in the 50-year window around today; "d/m" is this year) and that
// followed by " h:m[:s]"; nullopt when it is not a valid date (and time).
std::optional<DataHora> lerDataBr(std::string_view texto);
std::optional<DataHora> lerDataHoraBr(std::string_view texto);

// The types whose text form (DataSet::texto) is the stored value itself: texts, integers, bytes.
bool textoEhArmazenado(TipoCampo t);

class DataSet {
public:
    enum class Estado { Fechado, Navegando, Editando, Inserindo };
    // One row: a stored value per field (nullopt = null).
    using Linha = std::vector<std::optional<std::string>>;

    DataSet();
    ~DataSet();
    DataSet(const DataSet& outro);  // layout, rows and cursor; the filter too
    DataSet& operator=(const DataSet& outro);
    DataSet(DataSet&&) noexcept;
    DataSet& operator=(DataSet&&) noexcept;

    // --- Layout ---------------------------------------------------------------------------------------
    // Replaces the layout; the rows are dropped. The dataset stays as open or closed as it was.
    void definirCampos(std::vector<DefCampo> campos);
    void adicionarCampo(DefCampo campo);  // only while there are no rows
    // Closes, drops rows, fields and filter (a fresh dataset).
    void limparTudo();
    // A fresh dataset holding `campos` and `linhas` (stored values, unchecked, as definirValor takes them;
    // each row one value per field), opened with the cursor on the first row. The rows are taken, not copied.
    void carregar(std::vector<DefCampo> campos, std::vector<Linha> linhas);
    const std::vector<DefCampo>& campos() const;
    int numCampos() const;
    // Index of a column by name, without regard to case; -1 when there is none.
    int indiceCampo(std::string_view nome) const;
    bool temCampo(std::string_view nome) const { return indiceCampo(nome) >= 0; }

    // --- State ----------------------------------------------------------------------------------------
    // Opening keeps the rows: a closed dataset holds its rows and shows them again when reopened.
    void abrir();   // opens (creates the dataset when it has a layout); cursor on the first row
    void fechar();  // cancels a pending edit
    bool aberto() const;
    Estado estado() const;
    void esvaziar();  // removes every row, keeps the layout (EmptyDataSet)

    // --- Navigation over the rows that pass the filter -------------------------------------------------
    void primeiro();
    void proximo();
    void anterior();
    void ultimo();
    bool eof() const;  // past the last row, or no rows
    bool bof() const;
    int quantidade() const;     // record count (rows passing the filter)
    int registroAtual() const;  // current record number, 1-based; 0 when there is no current row
    bool irPara(int numero);    // to the record number (1-based); false when out of range
    // Moves to the first row whose column, as text, equals `valor`; false (cursor kept) when none.
    bool localizar(std::string_view campo, std::string_view valor, bool semCaixa = false);
    // Every row's data is kept, filtered or not; total of rows held.
    int quantidadeTotal() const;

    // --- Reading the current row (throws Erro for an unknown column or a closed dataset; with no current
    // row every column reads as null) --------------------------------------------------------------------
    // Text form: dates "dd/mm/yyyy", date-times "dd/mm/yyyy hh:mm:ss", times "hh:mm:ss", numbers with
    // "," as decimal separator and no thousands separator, Booleans "True"/"False", null "".
    std::string texto(std::string_view campo) const;
    std::string texto(int indice) const;
    bool nulo(std::string_view campo) const;
    bool nulo(int indice) const;
    // Typed reads; a null reads as 0 / false / an all-zero DataHora. A text that does not convert
    // throws ErroConversao.
    long long inteiro(std::string_view campo) const;
    double real(std::string_view campo) const;
    double moeda(std::string_view campo) const;  // rounded to 4 decimals, like a currency value
    bool logico(std::string_view campo) const;
    DataHora dataHora(std::string_view campo) const;
    // The stored value: numbers with "." as decimal point, dates "yyyy-mm-dd", date-times
    // "yyyy-mm-dd hh:mm:ss[.zzz]", times "hh:mm:ss", Booleans "1"/"0", bytes as they are; nullopt = null.
    const std::optional<std::string>& valor(int indice) const;
    const std::optional<std::string>& valor(std::string_view campo) const;

    // --- Editing ----------------------------------------------------------------------------------------
    void adicionar();  // append: a new empty row at the end, state Inserindo
    void editar();     // edit the current row, state Editando
    // Setters need Editando or Inserindo (throw Erro otherwise). Text is read in the text form above
    // (also the stored form); an empty text sets null for every type but Texto/Memo, which keep "".
    void definirTexto(std::string_view campo, std::string_view texto);
    void definirTexto(int indice, std::string_view texto);
    void definirNulo(std::string_view campo);
    void definirInteiro(std::string_view campo, long long v);
    void definirReal(std::string_view campo, double v);
    void definirLogico(std::string_view campo, bool v);
    void definirDataHora(std::string_view campo, const DataHora& v);
    void definirValor(int indice, std::optional<std::string> valorArmazenado);  // stored form, unchecked
    void gravar();                                                              // post
    void cancelar();                                                            // cancel the pending edit or append
    void apagar();                                                              // delete the current row

    // --- Filter -----------------------------------------------------------------------------------------
    // An expression evaluated here, row by row (never sent to any server). Forms:
    //   col = value, col <> value, col < value (<=, >, >=), col like 'pattern' (% any run, _ one char),
    //   upper(col) / lower(col) on either side, and / or / not, parentheses; values are numbers or
    //   'texts' with inner quotes doubled. Comparisons of texts are case-sensitive; a null equals nothing.
    // Throws ErroConversao for an expression that does not parse or names an unknown column.
    void definirFiltro(std::string_view expressao);
    // A predicate over the row being tested (read it through the dataset's read operations).
    void definirFiltro(std::function<bool(const DataSet&)> predicado);
    void desligarFiltro();
    bool filtrado() const;
    const std::string& expressaoFiltro() const;

    // --- XML data packet ----------------------------------------------------------------------------------
    // DATAPACKET / METADATA / FIELDS / FIELD(attrname, fieldtype, WIDTH, DECIMALS, SUBTYPE) / ROWDATA / ROW.
    // Saving writes every row held (filter ignored) at a temporary name of its own, renamed over the file (a
    // link there is replaced, never written through); throws ErroArquivo.
    void salvarXml(const std::filesystem::path& arquivo) const;
    std::string paraXml() const;
    // Loading replaces layout and rows and opens the dataset; accepts the client dataset's field types,
    // dates as yyyymmdd, date-times with or without the milliseconds' dot, a null as an absent attribute.
    // Throws ErroArquivo (file; a link or anything but a regular file is refused) or ErroConversao (not a
    // data packet).
    void carregarXml(const std::filesystem::path& arquivo);
    void deXml(std::string_view xml);

private:
    struct Dados;
    int indiceExigido(std::string_view nome) const;
    void exigirAberto() const;
    void exigirNavegando();  // posts a pending edit first
    bool passaFiltro(const Linha& l) const;
    void recalcular(bool manterLinha, size_t linhaDesejada = 0);
    const Linha* linhaAtual() const;
    Linha& bufferEdicao();

    std::unique_ptr<Dados> d_;
};

}  // namespace zarn
