qiv_fuzz_target(iffreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/iffreader_fuzz.cpp DEPS qiv_filestreams)
