# DuckDB comes from scripts/bootstrap as a prebuilt shared library and its C header.
set(DUCKDB_ROOT ${CMAKE_SOURCE_DIR}/third_party/duckdb)
set(DUCKDB_LIB_DIR ${DUCKDB_ROOT}/lib)
if(NOT EXISTS ${DUCKDB_LIB_DIR}/libduckdb.so OR NOT EXISTS ${DUCKDB_ROOT}/include/duckdb.h)
    message(FATAL_ERROR "DuckDB is missing: run scripts/bootstrap (make test does)")
endif()
add_library(duckdb SHARED IMPORTED GLOBAL)
set_target_properties(duckdb PROPERTIES
    IMPORTED_LOCATION ${DUCKDB_LIB_DIR}/libduckdb.so
    IMPORTED_NO_SONAME ON
    INTERFACE_INCLUDE_DIRECTORIES ${DUCKDB_ROOT}/include)
