qiv_fuzz_target(ole2driver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/ole2driver_fuzz.cpp DEPS qiv_files)
