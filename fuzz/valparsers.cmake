qiv_fuzz_target(valparsers SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/valparsers_fuzz.cpp DEPS qiv_common)
