if(TARGET qiv_qivtreelib)
  qiv_fuzz_target(treebuilders SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/treebuilders_fuzz.cpp DEPS qiv_qivtreelib)
endif()
