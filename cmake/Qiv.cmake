# Build helpers shared by every folder.
#
# qiv_library(<name> DEPS <targets...>)
#   One static library from the folder's *.cpp (tests excluded), and, when tests
#   are on, one test executable <name>_test from the folder's *_test.cpp.
function(qiv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  add_library(${name} STATIC ${sources})
  # Position-independent: the shell extensions link these into shared libraries.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(QIV_TESTS AND tests)
    add_executable(${name}_test ${tests})
    target_link_libraries(${name}_test PRIVATE ${name} ${ARG_TEST_DEPS} qiv_testsupport
                          GTest::gtest GTest::gtest_main)
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()

# qiv_discover_qt_tests(<target>)
#   Registers the tests of a test program that links Qt, with the time for
#   listing them that every test program has, and a test that the listing
#   starts no Qt application: it has a platform that cannot start, and a
#   font configuration whose cache cannot be written, under which starting
#   one would abort or take longer than a listing may.
function(qiv_discover_qt_tests target)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set(fonts ${CMAKE_BINARY_DIR}/fonts-without-cache.conf)
  file(WRITE ${fonts} "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>/usr/share/fonts</dir>\n"
                      "  <cachedir>/proc/qiv-no-font-cache</cachedir>\n</fontconfig>\n")
  add_test(NAME ${target}.ListsItsTestsWithoutStartingQt
           COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=qiv-no-such-platform FONTCONFIG_FILE=${fonts}
                   $<TARGET_FILE:${target}> --gtest_list_tests)
  set_tests_properties(${target}.ListsItsTestsWithoutStartingQt PROPERTIES
                       FAIL_REGULAR_EXPRESSION "platform plugin|Fontconfig")
endfunction()

# qiv_use_testhelper(<target>)
#   The test program <target> starts qiv_testhelper (testsupport/helperprocess.h):
#   built first, and found by QIV_TESTHELPER_PROGRAM.
function(qiv_use_testhelper target)
  add_dependencies(${target} qiv_testhelper)
  target_compile_definitions(${target} PRIVATE QIV_TESTHELPER_PROGRAM="$<TARGET_FILE:qiv_testhelper>")
endfunction()

# qiv_fuzz_target(<name> SOURCE <file> DEPS <targets...>)
#   With QIV_FUZZ a libFuzzer binary fuzz_<name>. Always a regression test that
#   runs the same entry point over every file of fuzz/corpus/<name>/.
function(qiv_fuzz_target name)
  cmake_parse_arguments(ARG "" "SOURCE" "DEPS" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(QIV_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCE})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  endif()
  if(QIV_TESTS)
    add_executable(fuzzregress_${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/fuzz/regression_main.cpp)
    target_link_libraries(fuzzregress_${name} PRIVATE ${ARG_DEPS})
    add_test(NAME fuzz.${name} COMMAND fuzzregress_${name} ${corpus})
  endif()
endfunction()

# qiv_ship_data(<target>)
#   Copies every file of data/ (magic.db and the other files that ship beside
#   the programs) into the folder where <target>'s executable is built, and
#   keeps the copies current. One copy per folder, whatever the number of
#   targets in it.
function(qiv_ship_data target)
  get_target_property(dir ${target} BINARY_DIR)
  file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${dir})
  string(MAKE_C_IDENTIFIER "qiv_data_${rel}" copier)
  if(NOT TARGET ${copier})
    file(GLOB data_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/*)
    set(copies)
    foreach(file ${data_files})
      get_filename_component(name ${file} NAME)
      add_custom_command(OUTPUT ${dir}/${name}
                         COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${dir}/${name}
                         DEPENDS ${file} VERBATIM)
      list(APPEND copies ${dir}/${name})
    endforeach()
    add_custom_target(${copier} DEPENDS ${copies})
  endif()
  add_dependencies(${target} ${copier})
endfunction()

# qiv_install_data(<destination> <component>)
#   Installs the files of data/ into <destination> under the install prefix,
#   once per destination.
function(qiv_install_data destination component)
  get_property(installed GLOBAL PROPERTY qiv_data_installed)
  if(NOT destination IN_LIST installed)
    file(GLOB data_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/data/*)
    install(FILES ${data_files} DESTINATION ${destination} COMPONENT ${component})
    set_property(GLOBAL APPEND PROPERTY qiv_data_installed ${destination})
  endif()
endfunction()

# qiv_install_program(<target> [DATA] [COMPONENT <name>])
#   Installs the program <target> into bin/ under the install prefix. DATA: the
#   program reads the files of data/, which the program looks for beside its
#   executable; they are copied there in the build (qiv_ship_data) and
#   installed there too, once whatever the number of programs.
include(GNUInstallDirs)
function(qiv_install_program target)
  cmake_parse_arguments(ARG "DATA" "COMPONENT" "" ${ARGN})
  if(NOT ARG_COMPONENT)
    set(ARG_COMPONENT programs)
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${ARG_COMPONENT})
  if(ARG_DATA)
    qiv_ship_data(${target})
    qiv_install_data(${CMAKE_INSTALL_BINDIR} ${ARG_COMPONENT})
  endif()
endfunction()

# Where the shell extensions are installed, with the files of data/ beside
# them (they look for magic.db beside their own library).
set(QIV_EXTENSION_DIR ${CMAKE_INSTALL_LIBDIR}/qiv)

# qiv_shell_extension(<target>)
#   Makes the shared library <target> an in-process server for the shell:
#   named without "lib", exporting only its four entry points (hidden
#   visibility, the static libraries' symbols kept inside, a version script),
#   with data/ copied beside it, where it looks for magic.db, in the build and
#   in the install (component "shell", with the shell host). The entry points
#   come from qiv/qivaddons/serverentry.cpp; the target's own sources define
#   ServerFactories.
function(qiv_shell_extension target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/qiv/qivaddons/serverentry.cpp)
  set_target_properties(${target} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                        VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/qiv/qivaddons/exports.map)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
               ${PROJECT_SOURCE_DIR}/qiv/qivaddons/exports.map)
  qiv_ship_data(${target})
  install(TARGETS ${target} LIBRARY DESTINATION ${QIV_EXTENSION_DIR} COMPONENT shell)
  qiv_install_data(${QIV_EXTENSION_DIR} shell)
endfunction()

# qiv_no_false_restrict(<target>)
#   GCC 12 at -O2 warns falsely (-Wrestrict) about std::string concatenation
#   with a temporary on the right ("x" + std::to_string(n)), from inside
#   libstdc++. The libraries avoid that form; tests and benchmarks, which
#   build strings that way all along, do not get the warning.
function(qiv_no_false_restrict target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
