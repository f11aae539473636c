# prismel_add_test(<name> LABEL <unit|gui|gl|slow> SOURCES <files...> [LIBS <targets...>]
#                  [TIMEOUT <seconds>])
# Builds one Qt Test executable and registers it with CTest under the label. GL tests run on
# an X server of their own (xcb, tests/own_display); the others need no display at all.
find_package(Qt6 REQUIRED COMPONENTS Test)

# The time-out a test gets in this build: the sanitizers make the sampling tests several
# times slower, so their build allows three times as long.
function(prismel_scaled_timeout out seconds)
  if(PRISMEL_SANITIZE)
    math(EXPR seconds "${seconds} * 3")
  endif()
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# Sets a registered test's time-out, scaled as above.
function(prismel_set_test_timeout name seconds)
  prismel_scaled_timeout(scaled ${seconds})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${scaled})
endfunction()

# A build for one label's run (the sanitizer build runs the unit label only) leaves the other
# labels' test programs out of "all": they are the larger part of its link time and disk.
set(PRISMEL_TEST_LABELS "" CACHE STRING
    "Labels whose test programs a plain build makes (empty: every label)")

function(prismel_add_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  prismel_scaled_timeout(T_TIMEOUT ${T_TIMEOUT})
  add_executable(${name} ${T_SOURCES})
  if(PRISMEL_TEST_LABELS AND NOT T_LABEL IN_LIST PRISMEL_TEST_LABELS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
  set_target_properties(${name} PROPERTIES AUTOMOC ON
                        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # Waits and speed limits in tests are multiplied by this: the sanitizers run several
  # times slower.
  if(PRISMEL_SANITIZE)
    set(time_scale 10)
  else()
    set(time_scale 1)
  endif()
  target_compile_definitions(${name} PRIVATE
    PRISMEL_TEST_TIME_SCALE=${time_scale}
    PRISMEL_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
    PRISMEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PRISMEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(T_LABEL STREQUAL "gl")
    # Each on its own X server: pictures read back from the screen must be this test's own.
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/tests/own_display" $<TARGET_FILE:${name}>)
    set(platform xcb)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(platform offscreen)
  endif()
  set(environment "QT_QPA_PLATFORM=${platform};QT_QPA_PLATFORMTHEME=")
  # Qt ends a test function after five minutes of its own; on a loaded machine, and under the
  # sanitizers, a long sampling function can need more. Qt's watchdog gets the test's whole
  # time-out, so that CTest's time-out alone decides (a hang is still ended there).
  math(EXPR function_timeout "${T_TIMEOUT} * 1000")
  list(APPEND environment "QTEST_FUNCTION_TIMEOUT=${function_timeout}")
  if(PRISMEL_SANITIZE)
    # Leak detection stays on; only leaks inside third-party libraries are suppressed.
    list(APPEND environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${environment}")
endfunction()
