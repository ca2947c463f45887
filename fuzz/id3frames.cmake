qiv_fuzz_target(id3frames SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/id3frames_fuzz.cpp DEPS qiv_files)
