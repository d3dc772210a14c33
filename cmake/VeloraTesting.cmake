# GoogleTest, built for the target from the sources that Debian installs, and
# a helper that adds one CTest test per GoogleTest case, run under Wine.
include(GoogleTest)
set(VELORA_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELORA_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The x86_64 build's side-by-side tests (both modules registered in one
# prefix, both installer packages installed) use the i686 build of the same
# source tree beside this one.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(VELORA_I686_BUILD_DIR ${CMAKE_SOURCE_DIR}/build
        CACHE PATH "The i686 build of this source tree, used by the side-by-side tests")
endif()

# Cases are listed when CTest starts, by running each test program under Wine
# with --gtest_list_tests; the first run may have to create the Wine prefix.
set(VELORA_DISCOVERY_TIMEOUT 120)

# velora_add_test(NAME SOURCES ... LIBRARIES ... [PROPERTIES prop value ...])
# Every case becomes its own CTest test "<Suite>.<Case>", run in its own
# process. Cases that start threads of their own are written with
# VELORA_THREADED_TEST or VELORA_THREADED_TEST_F (tests/support/ThreadedTest.h)
# and carry the label "multi-threaded"; all others carry "single-threaded",
# which the heap-checking pass runs.
function(velora_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;PROPERTIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    velora_warnings(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} VeloraTestPrelude GTest::gtest_main)
    velora_threaded_cases(threaded ${ARG_SOURCES})
    set(single_threaded_filter "*")
    if(threaded)
        set(single_threaded_filter "-${threaded}")
        velora_discover_cases(${name} "${threaded}" multi-threaded ${ARG_PROPERTIES})
    endif()
    velora_discover_cases(${name} "${single_threaded_filter}" single-threaded ${ARG_PROPERTIES})
endfunction()

# The GoogleTest filter of the cases that the sources mark as threaded, empty
# when none is; a change of a source configures the build again.
function(velora_threaded_cases result)
    set(cases "")
    foreach(source IN LISTS ARGN)
        get_filename_component(path ${source} ABSOLUTE)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
        file(READ ${path} text)
        string(REGEX MATCHALL
               "VELORA_THREADED_TEST(_F)?\\([ \t\r\n]*[A-Za-z0-9_]+,[ \t\r\n]*[A-Za-z0-9_]+"
               marks "${text}")
        foreach(mark IN LISTS marks)
            string(REGEX REPLACE "^VELORA_THREADED_TEST(_F)?\\([ \t\r\n]*([A-Za-z0-9_]+),[ \t\r\n]*"
                                 "\\2." case "${mark}")
            list(APPEND cases ${case})
        endforeach()
    endforeach()
    list(JOIN cases ":" filter)
    set(${result} "${filter}" PARENT_SCOPE)
endfunction()

function(velora_discover_cases target filter label)
    gtest_discover_tests(${target}
        TEST_FILTER "${filter}"
        WORKING_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT ${VELORA_DISCOVERY_TIMEOUT}
        # A parameterised case is named by the test's own name generator,
        # without the printed value that GoogleTest lists beside it.
        NO_PRETTY_VALUES
        # A program that Wine ends on a crash may exit with 0: only GoogleTest's
        # own summary without a failure counts as passing.
        PROPERTIES LABELS ${label} PASS_REGULAR_EXPRESSION "\\[  PASSED  \\]"
                   FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]" ${ARGN})
endfunction()
