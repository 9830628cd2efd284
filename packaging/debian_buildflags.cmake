# The package's build cache, preloaded with cmake -C: Debian's build flags,
# as dpkg-buildflags gives them with every hardening feature on. CMake does
# not read CPPFLAGS: they go with the compiler flags, as debhelper puts them.
# The build type stays the project's Release, whose -O3 comes after
# Debian's -O2: at -O2 the program takes 1.44 times as long (200,000 rows to
# /dev/null, wall time, median of 40 alternating pairs with the -O3 build,
# 1.19-1.50; the Zen 5 machine of bench/README.md: a shared AMD EPYC
# family 26 virtual machine, Linux 7.3.0, GCC 12.2.0).
string(STRIP "$ENV{DEB_BUILD_MAINT_OPTIONS} hardening=+all" maintainer_options)
set(ENV{DEB_BUILD_MAINT_OPTIONS} "${maintainer_options}")
find_program(KHAYYAM_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT KHAYYAM_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags not found: install it (Debian: apt-get install dpkg-dev)")
endif()
# dpkg-buildflags maps the folder it runs in to "." in the debug
# information: the sources, so that the program does not depend on where
# they are.
get_filename_component(source_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
foreach(variable IN ITEMS CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(COMMAND ${KHAYYAM_DPKG_BUILDFLAGS} --get ${variable} WORKING_DIRECTORY ${source_dir}
        OUTPUT_VARIABLE ${variable} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(CMAKE_CXX_FLAGS "${CXXFLAGS} ${CPPFLAGS}" CACHE STRING "Debian's compiler flags (dpkg-buildflags)")
set(CMAKE_EXE_LINKER_FLAGS "${LDFLAGS}" CACHE STRING "Debian's linker flags (dpkg-buildflags)")
