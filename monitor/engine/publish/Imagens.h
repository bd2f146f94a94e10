// Product image publishing: an export.txt that lists images sends the new or changed ones to the company's
// FTP image folder, then publishes listaImg.txt, the list of every image of the request with its MD5,
// which the next request fetches back over HTTP to skip the unchanged images.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "publish/ImagensTexto.h"

namespace zarn {

// The current request's paths in request order (empty whenever no image publication was asked for; while
// it holds an entry the database upload's progress events stay quiet).
extern std::vector<std::string> gListaImagens;
extern DicionarioImagens gImagensLocais;  // the current request's images by file name
extern DicionarioImagens gImagensSite;    // the published list as last fetched
extern std::string gPastaImgVerificada;   // the remote image folder checked in this run ("" none yet)

// "/www/ftpclientes/" + CNPJ + "/img".
std::string pastaFtpImagens(const std::string& cnpj);

// True when pPath's export.txt asks for images (and the lists are filled), false for a data export.
// Only images are taken: a regular file reached without a link, outside the monitor's home (by canonical
// paths), named .jpg, .jpeg, .png, .gif, .bmp or .webp and starting as that format does; anything else
// the request names is left out with one log line. Raises when an image cannot be read (missing file,
// empty name) or a file name occurs twice.
bool criarListaImagens(const std::filesystem::path& pPath);

// Publishes the images of the current request for company pIDEmp; the outcome goes to sai.txt. Each
// image is opened again and checked as criarListaImagens checks it before it is sent from that same open
// file; one that no longer passes is left out (a log line) and the published list does not name it.
void atualizarImg(const std::filesystem::path& pPath, int pIDEmp);

// Fetches the published list into pPath/listaImg.txt, streamed to a new file that replaces the local copy
// only when it arrived whole; true then. Any failure leaves the local copy as it was. Raises ErroHttp
// (naming the server and the limit) when the site accepted and then ran out of a time limit, when the list
// passes CONFIG/tamanhoMaxListaImg, or when an https address redirects to one without TLS.
bool downloadListaImg(const std::filesystem::path& pPath, const std::string& pCnpj);

// pPath/listaImg.txt into pList (nothing when the file is missing). A name that occurs twice keeps its
// first line, with one log line naming the names repeated.
void carregarListaTtxImagens(const std::filesystem::path& pPath, DicionarioImagens& pList);

// Writes pList as pPath/listaImg.txt, replacing the file.
void criarListaTtxImagens(const std::filesystem::path& pPath, const DicionarioImagens& pList);

// Sends one file into the company's image folder over a connection of its own; true when it arrived.
bool envioFtpImg(const std::filesystem::path& pArq, const std::string& pCnpj);

}  // namespace zarn
