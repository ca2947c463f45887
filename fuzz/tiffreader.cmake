qiv_fuzz_target(tiffreader SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/tiffreader_fuzz.cpp DEPS qiv_filestreams)
