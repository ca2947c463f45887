qiv_fuzz_target(id3nodereader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/id3nodereader_fuzz.cpp DEPS qiv_pasdom)
