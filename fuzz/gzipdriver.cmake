qiv_fuzz_target(gzipdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/gzipdriver_fuzz.cpp DEPS qiv_files)
