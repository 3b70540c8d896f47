# Helpers shared by the library folders.

# rk_add_tests(<target> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#              [TIMEOUT <s>] [SHARDS <n>])
# Builds one GoogleTest binary and registers it with CTest as SHARDS tests (default 4), named
# <target>.<i>, each running its share of the binary's tests in one process (GoogleTest's
# sharding). One process a shard, not one a test: every sanitizer process pays for loading the
# codec libraries, which cost more than most tests. A failing shard prints its failures.
# Tests that need EGL take the label `gpu`, tests that need a window the label `window`; each
# shard of a window test runs on a display server of its own.
# The archive RAM budget follows the machine's free memory, which parallel sanitizer tests use up:
# tests get a fixed one, so an archive opens the same on a small or busy machine. Tests of the
# budget itself set the variable for their own scope.
set(RK_TEST_ENVIRONMENT "RK_ARCHIVE_RAM_BUDGET=2g")

function(rk_add_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT;SHARDS" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT RK_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 900)
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 4)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  # Test files are compiled a few to a unit: each sanitizer-instrumented test file spends much
  # of its compile time on the headers and the GoogleTest templates every test file shares.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} rk_test_support
                        GTest::gtest GTest::gtest_main GTest::gmock)
  if("gpu" IN_LIST ARG_LABELS OR "window" IN_LIST ARG_LABELS)
    target_link_libraries(${target} PRIVATE rk_test_gpu_support)
  endif()
  set(launcher "")
  if("window" IN_LIST ARG_LABELS)
    set(launcher ${PROJECT_SOURCE_DIR}/tests/scripts/with_private_display.sh)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE 0 ${last})
    add_test(NAME ${target}.${shard} COMMAND ${launcher} $<TARGET_FILE:${target}> --gtest_brief=1)
    set_tests_properties(${target}.${shard} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard};${RK_TEST_ENVIRONMENT}")
    if(ARG_LABELS)
      set_tests_properties(${target}.${shard} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
  endforeach()
endfunction()

# rk_unity_library(<target>)
# Compiles the library's files a few to a unit. The application libraries' files each spend most
# of their compile time on the same large headers (the standard library, fmt, the UI toolkit):
# compiled together, those are parsed once a unit instead of once a file.
function(rk_unity_library target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# rk_add_bench(<target> SOURCES <files...> [LIBS <targets...>])
function(rk_add_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
