# One case of the include rules, "<library>:<forbidden header>:<allowed header>", read into lib, proibido and
# permitido, and nome, which names its two targets (regra_<nome>_proibido and regra_<nome>_permitido).
macro(zarn_ler_caso_regra caso)
  string(REPLACE ":" ";" _partes "${caso}")
  list(GET _partes 0 lib)
  list(GET _partes 1 proibido)
  list(GET _partes 2 permitido)
  string(MAKE_C_IDENTIFIER "${lib}_${proibido}" nome)
endmacro()
