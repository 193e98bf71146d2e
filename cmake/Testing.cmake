include(GoogleTest)

# velmora_add_test(NAME LABEL unit|sim|e2e SOURCES ... LIBS ...)
# One GoogleTest binary; every test case becomes a CTest test carrying the label.
function(velmora_add_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  velmora_target_defaults(${name})
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL}
    DISCOVERY_TIMEOUT 60)
endfunction()
