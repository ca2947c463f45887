qiv_fuzz_target(pcxdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/pcxdriver_fuzz.cpp DEPS qiv_files)
