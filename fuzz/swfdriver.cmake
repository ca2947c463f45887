qiv_fuzz_target(swfdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/swfdriver_fuzz.cpp DEPS qiv_files)
