qiv_fuzz_target(xmlreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/xmlreader_fuzz.cpp DEPS qiv_filestreams)
