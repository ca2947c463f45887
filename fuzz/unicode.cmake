qiv_fuzz_target(unicode SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/unicode_fuzz.cpp DEPS qiv_common)
