qiv_fuzz_target(rtfdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/rtfdriver_fuzz.cpp DEPS qiv_files)
