qiv_fuzz_target(psdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/psdriver_fuzz.cpp DEPS qiv_files)
