qiv_fuzz_target(oggdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/oggdriver_fuzz.cpp DEPS qiv_files)
