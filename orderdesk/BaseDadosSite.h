// The catalogue viewer's data: the address and local copy of a company's published mobile database, its
// download (HEAD, then GET into memory and saved), and its products, clients and data date read into
// in-memory datasets (the SQLite file is closed again once read).
//
// The downloaded file comes from outside (by default over plain HTTP), so it is opened as untrusted
// (db/SqliteNaoConfiavel.h): its schema runs no functions, nothing in it can write, lengths and each
// query's work are bounded, its pages are checked before use, the three tables read must be plain tables
// with the columns the queries name, and the schema holds nothing but plain tables and indexes. A file
// that fails is refused; the copy downloaded before stays.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <stdexcept>

#include "db/DataSet.h"
#include "db/SqliteDb.h"

namespace zarn {

class HttpClient;

extern const char* const kSqlProdutosBase;
extern const char* const kSqlClientesBase;
extern const char* const kSqlDataBase;

// urlSite (a final "/" dropped) + "/ftpclientes/" + cnpj + "/retaguarda.db".
std::string urlBaseDados(std::string_view urlSite, std::string_view cnpj);
// pasta / ("retaguarda" + cnpj + ".db").
std::filesystem::path arquivoLocalBaseDados(const std::filesystem::path& pasta, std::string_view cnpj);

struct CatalogoBase {
    DataSet produtos;
    DataSet clientes;
    std::string dataArq;  // dd/mm/yyyy of parametros.data_db
};

// Every row of a SQLite query into `destino` (replacing layout and rows; opened). Column types follow the
// values: integer, real, otherwise text. Raises ErroBanco.
void consultaParaDataSet(SqliteDb& db, std::string_view sql, DataSet& destino);

// A downloaded database refused, with why (in Portuguese, for the user). `danificado`: the file is not a
// SQLite database, or its pages do not pass the check; otherwise its tables are not what the viewer reads.
class ErroCatalogo : public std::runtime_error {
public:
    ErroCatalogo(const std::string& motivo, bool danificado) : std::runtime_error(motivo), danificado_(danificado) {}
    bool danificado() const { return danificado_; }

private:
    bool danificado_;
};

// The checks alone: opens the file as untrusted, checks its pages and the tables and columns the queries
// read; raises ErroCatalogo when the file is refused.
SqliteDb verificarCatalogo(const std::filesystem::path& arquivo);
// Opens the file as the mobile database, checks it and runs the three queries; raises ErroCatalogo when
// the file is refused, ErroBanco on any other error.
void abrirCatalogo(const std::filesystem::path& arquivo, CatalogoBase& catalogo);

enum class ResultadoDownload {
    Aberto,         // downloaded and read
    NaoEncontrado,  // the server answered 404 (HEAD or GET)
    SemConteudo,    // the server reported no length or 0
    Falhou,         // any other transfer error
    Corrompido,     // the downloaded file is not a SQLite database, or it is damaged: refused
    Recusado,       // the downloaded file does not hold the tables and columns read: refused
    // A rule of ours ended the transfer: the file passes tamanhoMaxBase, the server sent nothing useful
    // within a time limit, an https address redirected off TLS. The earlier copy stays.
    Interrompido,
};

// What became of a download, and why a file was refused.
struct Download {
    ResultadoDownload resultado = ResultadoDownload::Falhou;
    std::string motivo;          // Corrompido, Recusado, Interrompido: why, in Portuguese
    bool copiaAnterior = false;  // refused, and the catalogue shown is the earlier local copy's
};

// The download of the viewer: HEAD, and when the reported length is above 0 calls `inicioTransferencia`,
// GETs the file streamed into a new file beside `local` (never held in memory, within the HTTP client's
// size and time limits), checks and reads it, and only then puts it in place of `local`. A file that is
// refused, or a transfer that a limit ends (Interrompido), goes; the earlier copy at `local`, when there is
// one that passes the checks, stays and is read instead. When the server has no file to give (404, no
// content, another transfer error) the earlier copy is deleted.
Download baixarBaseDados(HttpClient& http, const std::string& url, const std::filesystem::path& local,
                         CatalogoBase& catalogo, const std::function<void()>& inicioTransferencia);

}  // namespace zarn
