qiv_fuzz_target(swfreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/swfreader_fuzz.cpp DEPS qiv_filestreams)
