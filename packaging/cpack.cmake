# The packages' settings, for cpack: -G DEB or -G RPM (Linux), -G ZIP
# (Windows), and with KHAYYAM_PASCAL_STATIC a tarball of the static program
# (Linux). Included from the top-level CMakeLists.txt, after the install
# rules, which say what every package holds.
set(CPACK_PACKAGE_NAME khayyam-pascal)
set(CPACK_PACKAGE_VENDOR "khayyam-pascal developers")
set(CPACK_PACKAGE_CONTACT "khayyam-pascal developers <khayyam-pascal@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prints the Khayyam-Pascal Triangle of binomial coefficients")
# Debian shows the description as it is: lines of 80 columns at most.
set(CPACK_PACKAGE_DESCRIPTION "An interactive console program that asks for a row count and prints that\nmany rows of the triangle of binomial coefficients, exact up to row 34 and\nwrapped modulo 2^32 beyond.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_SUMMARY "Prints the triangle of binomial coefficients in a console")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# The folders of the system, which no package of the program's owns.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
include(packaging/rpm_changelog.cmake)
# The build time and the files' times are SOURCE_DATE_EPOCH, set by the
# pre-build script; the build host a fixed name: the same commit gives the
# same package.
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${CPACK_PACKAGE_CONTACT}
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible")
# Before packing: the time stamps of every package; for the .deb and the
# .rpm the compressed manual, for the .deb Debian's policy files.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/prepare_package.cmake)
set(CPACK_KHAYYAM_RELEASE_EPOCH ${KHAYYAM_RELEASE_EPOCH})
set(CPACK_KHAYYAM_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_KHAYYAM_COPYRIGHT "${KHAYYAM_COPYRIGHT}")
set(CPACK_KHAYYAM_CHANGELOG ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
set(CPACK_KHAYYAM_LINTIAN_OVERRIDES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/lintian-overrides)
set(CPACK_KHAYYAM_STRIP ${CMAKE_STRIP})
find_program(KHAYYAM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KHAYYAM_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6")
endif()
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win64)
elseif(KHAYYAM_PASCAL_STATIC)
    # bin/, share/ at the top: unpacked as it is into ~/.local or /usr/local.
    set(CPACK_GENERATOR TGZ)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/tarball_folders.cmake)
    set(CPACK_SYSTEM_NAME linux-${CMAKE_SYSTEM_PROCESSOR})
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "arm")
        set(CPACK_SYSTEM_NAME linux-armhf)
    endif()
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
include(CPack)
