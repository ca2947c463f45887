qiv_fuzz_target(jpegrewrite SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/jpegrewrite_fuzz.cpp DEPS qiv_files)
