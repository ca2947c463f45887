qiv_fuzz_target(magicparser SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/magicparser_fuzz.cpp DEPS qiv_filelib)
