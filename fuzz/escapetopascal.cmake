qiv_fuzz_target(escapetopascal SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/escapetopascal_fuzz.cpp DEPS qiv_common)
