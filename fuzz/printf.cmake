qiv_fuzz_target(printf SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/printf_fuzz.cpp DEPS qiv_common)
