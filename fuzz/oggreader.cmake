qiv_fuzz_target(oggreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/oggreader_fuzz.cpp DEPS qiv_filestreams)
