qiv_fuzz_target(ole2reader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ole2reader_fuzz.cpp DEPS qiv_filestreams)
