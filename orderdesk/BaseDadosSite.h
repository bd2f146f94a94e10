// The catalogue viewer's data: the address and local copy of a company's published mobile database, its
// download (HEAD, then GET into memory and saved), and its products, clients and data date read into
// in-memory datasets (the SQLite file is closed again once read).
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "DataSet.h"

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
class SqliteDb;
void consultaParaDataSet(SqliteDb& db, std::string_view sql, DataSet& destino);

// Opens the file as the mobile database and runs the three queries; raises on any error.
void abrirCatalogo(const std::filesystem::path& arquivo, CatalogoBase& catalogo);

enum class ResultadoDownload {
    Aberto,         // downloaded and read
    NaoEncontrado,  // the server answered 404 (HEAD or GET)
    SemConteudo,    // the server reported no length or 0
    Falhou,         // any other transfer error
    Corrompido,     // the downloaded file does not open as the database
};

// The download of the viewer: deletes an earlier local copy, HEAD, and when the reported length is above
// 0 calls `inicioTransferencia`, GETs the file into memory, saves it as `local` and reads it.
ResultadoDownload baixarBaseDados(HttpClient& http, const std::string& url, const std::filesystem::path& local,
                                  CatalogoBase& catalogo, const std::function<void()>& inicioTransferencia);

}  // namespace zarn
