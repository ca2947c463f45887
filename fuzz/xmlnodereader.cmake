qiv_fuzz_target(xmlnodereader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/xmlnodereader_fuzz.cpp DEPS qiv_pasdom)
