// General SQL generators (a dataset's current row as an insert or update for a named table) and the small
// value helpers that classify and clean texts. Values are carried beside the statement and bound as
// parameters ("?" markers, in marker order): no value is ever part of the statement text.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/DataSet.h"

namespace zarn {

struct ValorSql {
    enum class Tipo { Nulo, Texto, Numero, Data, DataHora };
    Tipo tipo = Tipo::Nulo;
    std::string texto;             // the value as the rules write it ("31/12/2023", "1234.56", "O\"Brien")
    std::optional<DataHora> data;  // Data and DataHora: the value itself
    bool operator==(const ValorSql&) const = default;
    // What is bound: nullopt for NULL; dates as "yyyy-mm-dd[ hh:mm:ss]" so that the server reads them.
    std::optional<std::string> paraParametro() const;
};

struct ComandoSql {
    std::string sql;                // empty: nothing to run
    std::vector<ValorSql> valores;  // one per "?" marker, in order
    bool vazio() const;
    std::vector<std::optional<std::string>> parametros() const;
};

ComandoSql CopyAsInsert(const DataSet& vpTabela, std::string_view vpNomeTabela);
ComandoSql CopyAsUpdate(const DataSet& vpRegAlterado, std::string_view vpNomeTabela, std::string_view vpCampoID);
ComandoSql CopyAsUpdateMerge(const DataSet& vpRegAlterado, const DataSet& vpRegOrginal, std::string_view vpNomeTabela,
                             std::string_view vpCampoID);
ComandoSql CopyAsUpOrIns(const DataSet& vpTabela, std::string_view vpNomeTabela, std::string_view vpCampoID);

// How a column's text value is written (NULL, date, date-time, number or text); `insercao` picks the
// insert form of dates.
ValorSql classificarValor(std::string_view v, bool insercao);

std::string Buscar_Trocar(std::string_view Texto, std::string_view Buscar, std::string_view Trocar);
int ContaCaracter(std::string_view Texto, std::string_view caracter);
std::string LimpaAspas(std::string_view vpTexto);
std::string LimpaPonto(std::string_view Texto);
std::string StrToVrSQL(std::string_view vpString);
std::string LimpaSql(std::string_view vpSql);
bool IsInteger(std::string_view Texto);
bool IsFloat(std::string_view vpString);
bool IsData(std::string_view vpDataTexto);
bool IsDataTime(std::string_view vpDataTexto);

}  // namespace zarn
