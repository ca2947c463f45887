qiv_fuzz_target(iffdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/iffdriver_fuzz.cpp DEPS qiv_files)
