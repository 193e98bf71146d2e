include(GoogleTest)

# velmora_add_test(NAME LABEL unit|sim|e2e[;tsan] SOURCES ... LIBS ...)
# One GoogleTest binary; every test case becomes a CTest test carrying the label(s).
function(velmora_add_test name)
  cmake_parse_arguments(ARG "" "" "LABEL;SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  velmora_target_defaults(${name})
  list(GET ARG_LABEL 0 first_label)
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${first_label}
    DISCOVERY_TIMEOUT 60)
  list(LENGTH ARG_LABEL label_count)
  if(label_count GREATER 1)
    # gtest_discover_tests writes property lists unquoted, so a second label would be lost;
    # a script that runs after discovery sets the whole list on every discovered test.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
    file(WRITE "${script}"
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${ARG_LABEL}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()
