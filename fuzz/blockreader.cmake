qiv_fuzz_target(blockreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/blockreader_fuzz.cpp DEPS qiv_filestreams)
