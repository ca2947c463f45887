qiv_fuzz_target(codefamily SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/codefamily_fuzz.cpp DEPS qiv_files)
