# Run by cpack once it has packed the static program's tarball: the tarball
# packed again without the entries of the folders it shares with other
# programs (bin/, share/, share/man/...), so that unpacking it into
# ~/.local or /usr/local cannot give an existing folder the tarball's mode,
# owner or date; tar makes a missing one as it makes any. The program's own
# folder, share/doc/khayyam-pascal/, stays. GNU tar and gzip pack it again
# (tar --delete would rewrite the archive in place, and GNU tar 1.34 breaks
# a file's data doing so). The checksum is made after this.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.tar\\.gz$")
        continue()
    endif()
    set(unpacked ${package}.unpacked)
    file(REMOVE_RECURSE ${unpacked})
    file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${unpacked})
    execute_process(COMMAND tar -tzf ${package} OUTPUT_VARIABLE entries COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "\n$" "" entries "${entries}")
    string(REPLACE "\n" ";" entries "${entries}")
    list(FILTER entries EXCLUDE REGEX "^$")
    set(kept)
    foreach(entry IN LISTS entries)
        if(NOT entry MATCHES "/$" OR entry MATCHES "(^|/)${CPACK_PACKAGE_NAME}/$")
            list(APPEND kept ${entry})
        endif()
    endforeach()
    # Owned by root, dated SOURCE_DATE_EPOCH (set by prepare_package.cmake),
    # in the order cpack packed them, compressed best with no name or time
    # stamp of its own: the same tarball for the same files.
    execute_process(
        COMMAND tar --create --format=ustar --no-recursion --owner=0 --group=0 --numeric-owner
            --mtime=@$ENV{SOURCE_DATE_EPOCH} -C ${unpacked} ${kept}
        COMMAND gzip -9n
        OUTPUT_FILE ${package}.repacked COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${package}.repacked ${package})
    file(REMOVE_RECURSE ${unpacked})
endforeach()
