qiv_fuzz_target(bmpdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/bmpdriver_fuzz.cpp DEPS qiv_files)
