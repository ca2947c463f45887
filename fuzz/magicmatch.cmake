qiv_fuzz_target(magicmatch SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/magicmatch_fuzz.cpp DEPS qiv_filelib)
# The shipped database is matched as the programs match it.
foreach(target fuzz_magicmatch fuzzregress_magicmatch)
  if(TARGET ${target})
    target_compile_definitions(${target} PRIVATE QIV_MAGIC_DB="${PROJECT_SOURCE_DIR}/data/magic.db")
  endif()
endforeach()
