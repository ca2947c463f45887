qiv_fuzz_target(mp3driver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/mp3driver_fuzz.cpp DEPS qiv_files)
