qiv_fuzz_target(textfields SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/textfields_fuzz.cpp DEPS qiv_filelib)
