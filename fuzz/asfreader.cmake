qiv_fuzz_target(asfreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/asfreader_fuzz.cpp DEPS qiv_filestreams)
