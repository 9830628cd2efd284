# Fails, naming them, when a test of the build in BUILD has no time limit:
# ctest's default of 25 minutes would let a hang go on that long. Run as
# cmake -DCTEST=ctest -DBUILD=folder -P time_limits.cmake, as a test of that
# build: the tests GoogleTest finds are listed only once their programs are
# built, so no check at configure time can see them.
execute_process(COMMAND ${CTEST} --test-dir ${BUILD} --show-only=json-v1
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "ctest could not list the tests of ${BUILD}")
endif()
# Each test taken out once: looked up in the whole listing, every property
# would parse it all again.
string(JSON tests GET "${listing}" tests)
string(JSON test_count LENGTH "${tests}")
math(EXPR last "${test_count} - 1")
set(unlimited "")
foreach(i RANGE ${last})
    string(JSON test GET "${tests}" ${i})
    string(JSON name GET "${test}" name)
    string(JSON properties ERROR_VARIABLE no_properties GET "${test}" properties)
    set(limit 0)
    if(NOT no_properties)
        string(JSON property_count LENGTH "${properties}")
        math(EXPR last_property "${property_count} - 1")
        foreach(j RANGE ${last_property})
            string(JSON property GET "${properties}" ${j} name)
            if(property STREQUAL "TIMEOUT")
                string(JSON limit GET "${properties}" ${j} value)
            endif()
        endforeach()
    endif()
    if(NOT limit GREATER 0)
        list(APPEND unlimited ${name})
    endif()
endforeach()
if(unlimited)
    list(JOIN unlimited "\n  " unlimited)
    message(FATAL_ERROR "tests without a time limit:\n  ${unlimited}")
endif()
message(STATUS "${test_count} tests, each with a time limit")
