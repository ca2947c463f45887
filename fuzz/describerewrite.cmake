qiv_fuzz_target(describerewrite SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/describerewrite_fuzz.cpp DEPS qiv_metadata)
