qiv_fuzz_target(inifile SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/inifile_fuzz.cpp DEPS qiv_appcommon)
