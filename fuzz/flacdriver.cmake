qiv_fuzz_target(flacdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/flacdriver_fuzz.cpp DEPS qiv_files)
