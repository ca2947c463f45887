qiv_fuzz_target(htmldriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/htmldriver_fuzz.cpp DEPS qiv_files)
