qiv_fuzz_target(riffreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/riffreader_fuzz.cpp DEPS qiv_filestreams)
