qiv_fuzz_target(xmpreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/xmpreader_fuzz.cpp DEPS qiv_metadata)
