qiv_fuzz_target(asfdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/asfdriver_fuzz.cpp DEPS qiv_files)
