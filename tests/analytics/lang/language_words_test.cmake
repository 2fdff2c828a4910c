# The words the interface keeps against what the keyword table prints now.
#   cmake -DTOOL=<tessra-words> -DKEPT=<web/src/domain/language.generated.ts> -DOUT=<scratch file> -P language_words_test.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${TOOL} OUTPUT_FILE ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${TOOL} failed (${rc})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${KEPT} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${KEPT} is not what the keyword table prints: run ${TOOL} > ${KEPT}")
endif()
