# Runs cmake/release_time.cmake on each line of the file `dates`, writing
# for each a line to the file `results`: "EPOCH DATE", or "error: WHAT".
# Usage: cmake -Ddates=FILE -Dresults=FILE -P release_time_table.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/release_time.cmake)
file(STRINGS ${dates} lines)
set(out "")
foreach(line IN LISTS lines)
    khayyam_release_time("${line}" epoch date error)
    if(error)
        string(APPEND out "error: ${error}\n")
    else()
        string(APPEND out "${epoch} ${date}\n")
    endif()
endforeach()
file(WRITE ${results} "${out}")
