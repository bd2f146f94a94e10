// The scrambler of stored passwords: text <-> upper-case hex digits, with a key text and a random start byte.
// An obfuscation of the stored value, not encryption.
#pragma once
#include <string>
#include <string_view>

namespace zarn {

// The key text both programs use. It is the setting ZARN_CHAVE_CRYPT of the environment when that is set
// and not empty, otherwise the installation's default key; both programs must see the same value.
std::string chaveCrypt();

// Action "C" scrambles, "D" unscrambles (exact, upper case); any other action, or an empty Src, gives "".
// Unscrambling a text that is not hex digits, or of only a start byte, throws ErroConversao.
// The characters scrambled are the text's in the ANSI code page (cp1252), as the Windows writer of the same
// files stores them; a text cp1252 cannot hold whole is scrambled as its UTF-8 bytes. Unscrambling reads
// both cp1252 and the UTF-8 bytes that earlier versions stored. A lone last digit is ignored.
std::string Crypt(std::string_view Action, std::string_view Src);

// The same with an explicit key text (tests; the two-program round trip).
std::string Crypt(std::string_view Action, std::string_view Src, std::string_view chave);

}  // namespace zarn
