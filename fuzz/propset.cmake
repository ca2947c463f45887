qiv_fuzz_target(propset SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/propset_fuzz.cpp DEPS qiv_metadata)
