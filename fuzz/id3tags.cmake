qiv_fuzz_target(id3tags SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/id3tags_fuzz.cpp DEPS qiv_files)
