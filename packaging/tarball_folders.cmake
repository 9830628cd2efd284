# Run by cpack once it has packed the static program's tarball: the entries
# of the folders it shares with other programs (bin/, share/, share/man/...)
# taken out, so that unpacking it into ~/.local or /usr/local cannot give an
# existing folder the tarball's mode, owner or date; tar makes a missing one
# as it makes any. The program's own folder, share/doc/khayyam-pascal/,
# stays. GNU tar and gzip do it; the checksum is made after this.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.tar\\.gz$")
        continue()
    endif()
    string(REGEX REPLACE "\\.gz$" "" unpacked ${package})
    execute_process(COMMAND gzip -dc ${package} OUTPUT_FILE ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND tar -tf ${unpacked} OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" entries "${entries}")
    set(shared_folders)
    foreach(entry IN LISTS entries)
        if(entry MATCHES "/$" AND NOT entry MATCHES "(^|/)${CPACK_PACKAGE_NAME}/$")
            list(APPEND shared_folders ${entry})
        endif()
    endforeach()
    if(shared_folders)
        execute_process(COMMAND tar --delete --no-recursion -f ${unpacked} ${shared_folders}
            COMMAND_ERROR_IS_FATAL ANY)
    endif()
    # Best compression, no name or time stamp of its own: the same tarball
    # for the same files.
    execute_process(COMMAND gzip -9nc ${unpacked} OUTPUT_FILE ${package} COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE ${unpacked})
endforeach()
