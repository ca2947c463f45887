qiv_fuzz_target(ebmldriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ebmldriver_fuzz.cpp DEPS qiv_files)
