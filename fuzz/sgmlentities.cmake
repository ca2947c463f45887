qiv_fuzz_target(sgmlentities SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/sgmlentities_fuzz.cpp DEPS qiv_filestreams)
