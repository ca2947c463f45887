qiv_fuzz_target(pdfdriver SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/pdfdriver_fuzz.cpp DEPS qiv_files)
