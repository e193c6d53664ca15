# Warnings and sanitizers are set per target, so that a library loaded by
# an uninstrumented program (the script engine inside x264) can opt out.

set(QM_SANITIZE_FLAGS "")
if(QUELLMARK_SANITIZE STREQUAL "address")
  set(QM_SANITIZE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(QUELLMARK_SANITIZE STREQUAL "thread")
  set(QM_SANITIZE_FLAGS -fsanitize=thread)
elseif(NOT QUELLMARK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUELLMARK_SANITIZE must be empty, address or thread")
endif()

function(qm_target_defaults target)
  cmake_parse_arguments(ARG "NO_SANITIZE" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QUELLMARK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(NOT ARG_NO_SANITIZE AND QM_SANITIZE_FLAGS)
    target_compile_options(${target} PRIVATE ${QM_SANITIZE_FLAGS})
    target_link_options(${target} PRIVATE ${QM_SANITIZE_FLAGS})
  endif()
endfunction()

# A GoogleTest program registered with CTest under the given labels.
function(qm_add_gtest name)
  cmake_parse_arguments(ARG "NO_MAIN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  qm_target_defaults(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QM_TEST_BIN_DIR})
  # NO_MAIN: the test program brings its own main (one that sets up Qt).
  if(ARG_NO_MAIN)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest Threads::Threads)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main Threads::Threads)
  endif()
  target_compile_definitions(${name} PRIVATE
    QM_BIN_DIR="${QM_BIN_DIR}" QM_TEST_BIN_DIR="${QM_TEST_BIN_DIR}"
    QM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # A hang fails the test instead of holding up the whole run.
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT 300)
  # No test, and no avs2yuv it starts, reads or makes the user's own plugin folder.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QUELLMARK_AVISYNTH_PLUGINS=${CMAKE_BINARY_DIR}/no-plugins")
  # The sanitizer builds compile only what their tests need.
  if("runner" IN_LIST ARG_LABELS)
    add_dependencies(qm_runner_tests ${name})
  endif()
  if("core" IN_LIST ARG_LABELS OR "tools" IN_LIST ARG_LABELS OR "ui" IN_LIST ARG_LABELS)
    add_dependencies(qm_asan_tests ${name})
  endif()
endfunction()

# A small helper program that tests start as a child.
function(qm_add_test_program name)
  add_executable(${name} ${ARGN})
  qm_target_defaults(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QM_TEST_BIN_DIR})
endfunction()

find_package(Threads REQUIRED)
add_custom_target(qm_runner_tests)
add_custom_target(qm_asan_tests)
