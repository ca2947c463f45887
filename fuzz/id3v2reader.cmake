qiv_fuzz_target(id3v2reader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/id3v2reader_fuzz.cpp DEPS qiv_filestreams)
