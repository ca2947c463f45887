qiv_fuzz_target(dates SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/dates_fuzz.cpp DEPS qiv_common)
