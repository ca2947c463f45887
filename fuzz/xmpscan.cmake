qiv_fuzz_target(xmpscan SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/xmpscan_fuzz.cpp DEPS qiv_metadata)
