# Helpers shared by the library folders.

# rk_add_tests(<target> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>] [TIMEOUT <s>])
# Builds one GoogleTest binary and registers each of its tests with CTest.
# Tests that need EGL take the label `gpu`, tests that need a window the label `window`.
function(rk_add_tests target)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT RK_BUILD_TESTS)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} rk_test_support
                        GTest::gtest GTest::gtest_main GTest::gmock)
  if("gpu" IN_LIST ARG_LABELS OR "window" IN_LIST ARG_LABELS)
    target_link_libraries(${target} PRIVATE rk_test_gpu_support)
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS ${ARG_LABELS})
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# rk_add_bench(<target> SOURCES <files...> [LIBS <targets...>])
function(rk_add_bench target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
