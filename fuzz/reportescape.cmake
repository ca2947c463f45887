qiv_fuzz_target(reportescape SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/reportescape_fuzz.cpp DEPS qiv_appcommon)
