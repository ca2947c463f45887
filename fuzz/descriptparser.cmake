qiv_fuzz_target(descriptparser SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/descriptparser_fuzz.cpp DEPS qiv_metadata)
