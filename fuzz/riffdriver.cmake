qiv_fuzz_target(riffdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/riffdriver_fuzz.cpp DEPS qiv_files)
