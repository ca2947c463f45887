qiv_fuzz_target(pngreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/pngreader_fuzz.cpp DEPS qiv_filestreams)
