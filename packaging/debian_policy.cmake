# Run by cpack once the package's files are staged, before it packs them:
# what Debian's policy asks of a .deb beyond what CPack does. The CPACK_KHAYYAM_*
# variables come from CMakeLists.txt.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

# The time stamps of the package's files and archives: SOURCE_DATE_EPOCH
# when given, else the date of the changelog's newest entry, as
# dpkg-buildpackage takes it, so that the same sources give the same package.
# Without dpkg-parsechangelog (dpkg-dev) they are the time of packing.
find_program(dpkg_parsechangelog dpkg-parsechangelog)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND dpkg_parsechangelog)
    execute_process(COMMAND ${dpkg_parsechangelog} -l ${CPACK_KHAYYAM_CHANGELOG} -STimestamp
        OUTPUT_VARIABLE changelog_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(ENV{SOURCE_DATE_EPOCH} ${changelog_time})
endif()

# The licence as the machine-readable copyright file, its text indented and
# its empty lines written as " ."; no separate LICENSE beside it.
file(READ ${CPACK_KHAYYAM_LICENSE} licence)
# Its year and holders as CMakeLists.txt read them, for --version too.
if(NOT licence MATCHES "^MIT License\n\nCopyright \\(c\\) [^\n]*\n\n")
    message(FATAL_ERROR "LICENSE does not begin with the MIT licence's title and copyright line")
endif()
string(REGEX REPLACE "^MIT License\n\nCopyright [^\n]*\n\n" "" permission "${licence}")
string(REGEX REPLACE "\n$" "" permission "${permission}")
string(REPLACE "\n\n" "\n.\n" permission "${permission}")
string(REPLACE "\n" "\n " permission "${permission}")
file(WRITE ${doc}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${CPACK_KHAYYAM_COPYRIGHT}\n"
    "License: Expat\n"
    " ${permission}\n")
file(REMOVE ${doc}/LICENSE)

# Manual pages and the changelog compressed as Debian does: best, no name or time stamp.
file(COPY_FILE ${CPACK_KHAYYAM_CHANGELOG} ${doc}/changelog)
foreach(file IN ITEMS ${doc}/changelog ${root}/share/man/man1/${CPACK_PACKAGE_NAME}.1)
    execute_process(COMMAND gzip -9n ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The hardening tags that cannot apply, each with its reason.
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_KHAYYAM_LINTIAN_OVERRIDES} ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME})

# Stripped as Debian strips, also of the compiler's notes.
execute_process(COMMAND ${CPACK_KHAYYAM_STRIP} --remove-section=.comment --remove-section=.note
    ${root}/bin/${CPACK_PACKAGE_NAME} COMMAND_ERROR_IS_FATAL ANY)

# Modes as Debian has them, whatever the umask and the modes of the sources:
# the files written here as any data file, every folder 755.
file(CHMOD ${doc}/copyright ${doc}/changelog.gz ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE folders LIST_DIRECTORIES true ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(folder IN LISTS folders)
    if(IS_DIRECTORY ${folder})
        file(CHMOD ${folder} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
            WORLD_READ WORLD_EXECUTE)
    endif()
endforeach()
