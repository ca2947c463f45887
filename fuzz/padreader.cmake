qiv_fuzz_target(padreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/padreader_fuzz.cpp DEPS qiv_metadata)
