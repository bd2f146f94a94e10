# Who may include whom: for each case, a file of the library that includes a header of a library it links
# compiles, and one that includes a header of a library it does not link fails, for want of that header.
#   cmake -DBUILD=<build tree> -DCASOS=<library>:<forbidden header>:<allowed header>,... -P RegrasInclusao.cmake
include(${CMAKE_CURRENT_LIST_DIR}/CasoRegra.cmake)
string(REPLACE "," ";" CASOS "${CASOS}")
set(falhas "")
foreach(caso ${CASOS})
  zarn_ler_caso_regra("${caso}")
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target regra_${nome}_permitido
                  RESULT_VARIABLE r OUTPUT_VARIABLE saida ERROR_VARIABLE saida)
  if(NOT r EQUAL 0)
    string(APPEND falhas "${lib}: \"${permitido}\" should compile and does not:\n${saida}\n")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target regra_${nome}_proibido
                  RESULT_VARIABLE r OUTPUT_VARIABLE saida ERROR_VARIABLE saida)
  if(r EQUAL 0)
    string(APPEND falhas "${lib}: \"${proibido}\" compiles, and the library does not link its folder\n")
  elseif(NOT saida MATCHES "${proibido}: No such file or directory")
    string(APPEND falhas "${lib}: \"${proibido}\" fails for another reason:\n${saida}\n")
  else()
    message(STATUS "${lib}: \"${permitido}\" compiles, \"${proibido}\" does not")
  endif()
endforeach()
if(falhas)
  message(FATAL_ERROR "${falhas}")
endif()
