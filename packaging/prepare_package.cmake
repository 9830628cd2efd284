# Run by cpack once the package's files are staged, before it packs them:
# what the .deb and the .rpm ask beyond what CPack does, each step checked
# by the package stages of .ci/run. The CPACK_KHAYYAM_* variables are set in
# packaging/cpack.cmake, the release's date and copyright line from what
# cmake/release_facts.cmake reads of the changelog and LICENSE.

# The time stamps of the package, its files and archives: SOURCE_DATE_EPOCH
# when given, else the moment of the changelog's newest entry, as
# dpkg-buildpackage takes it, so that the same sources give the same package
# whenever they are packed. rpmbuild and CPack's DEB generator read it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_KHAYYAM_RELEASE_EPOCH})
endif()

if(NOT CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    return()
endif()
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/share/doc/${CPACK_PACKAGE_NAME})

# Manual pages compressed as both systems have them: best, no name or time stamp.
execute_process(COMMAND gzip -9n ${root}/share/man/man1/${CPACK_PACKAGE_NAME}.1 COMMAND_ERROR_IS_FATAL ANY)

if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

# The licence as the machine-readable copyright file, its text indented and
# its empty lines written as " ."; no separate LICENSE beside it.
file(READ ${CPACK_KHAYYAM_LICENSE} licence)
# Its year and holders as cmake/release_facts.cmake read them, for --version too.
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

# The changelog, and the README (over 4 kB), compressed as Debian's policy
# asks of the documentation.
file(COPY_FILE ${CPACK_KHAYYAM_CHANGELOG} ${doc}/changelog)
foreach(file IN ITEMS ${doc}/changelog ${doc}/README.md)
    execute_process(COMMAND gzip -9n ${file} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The hardening tags that cannot apply, each with its reason.
file(MAKE_DIRECTORY ${root}/share/lintian/overrides)
file(COPY_FILE ${CPACK_KHAYYAM_LINTIAN_OVERRIDES} ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME})

# Stripped as Debian strips, also of the compiler's notes.
execute_process(COMMAND ${CPACK_KHAYYAM_STRIP} --remove-section=.comment
    ${root}/bin/${CPACK_PACKAGE_NAME} COMMAND_ERROR_IS_FATAL ANY)

# Modes as Debian has them, whatever the modes of the sources: the files
# copied here as any data file. The files written here and the folders have
# the modes of the umask cpack runs under (022, as the README packs).
file(CHMOD ${doc}/changelog.gz ${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
