qiv_fuzz_target(jpegreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/jpegreader_fuzz.cpp DEPS qiv_filestreams)
