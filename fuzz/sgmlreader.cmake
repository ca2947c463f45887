qiv_fuzz_target(sgmlreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/sgmlreader_fuzz.cpp DEPS qiv_filestreams)
