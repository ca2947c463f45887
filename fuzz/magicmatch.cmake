qiv_fuzz_target(magicmatch SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/magicmatch_fuzz.cpp DEPS qiv_filelib)
