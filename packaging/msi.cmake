# The Windows installer, for the 64-bit Windows build:
#   cmake --build build-windows --target msi
# gives build-windows/khayyam-pascal-VERSION-win64.msi, built by wixl
# (Debian: wixl) from packaging/khayyam-pascal.wxs with the files the zip
# holds, stripped, and msibuild (Debian: msitools) adding the program's folder
# to the machine's Path. The same commit gives the same installer (make_msi.py).
if(NOT WIN32 OR NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    return()
endif()
if(NOT CPACK_PACKAGE_VENDOR)
    message(FATAL_ERROR "packaging/msi.cmake is included before the packages' vendor is set")
endif()
find_program(KHAYYAM_WIXL wixl)
find_program(KHAYYAM_MSIBUILD msibuild)
find_program(KHAYYAM_PYTHON3 NAMES python3 python)
# The same for every version, ever: Windows Installer finds the older
# versions that a newer one replaces by it.
set(KHAYYAM_MSI_UPGRADE_CODE 6F1D2A64-3B0C-4F7E-9A55-8C2E1B7D4A10)
# One product code for each version, derived from it.
string(UUID msi_product_code NAMESPACE ${KHAYYAM_MSI_UPGRADE_CODE} NAME ${PROJECT_VERSION} TYPE SHA1 UPPER)
set(msi_stage ${CMAKE_CURRENT_BINARY_DIR}/msi-stage)
set(msi_file ${CMAKE_CURRENT_BINARY_DIR}/${PROJECT_NAME}-${PROJECT_VERSION}-win64.msi)
if(KHAYYAM_WIXL AND KHAYYAM_MSIBUILD AND KHAYYAM_PYTHON3)
    set(msi_commands
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${msi_stage}
        # Stripping writes the time into the program's header: the release's.
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KHAYYAM_RELEASE_EPOCH}
            ${CMAKE_COMMAND} --install ${CMAKE_CURRENT_BINARY_DIR} --strip --prefix ${msi_stage}
        COMMAND ${KHAYYAM_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/packaging/make_msi.py
            --wixl ${KHAYYAM_WIXL} --msibuild ${KHAYYAM_MSIBUILD} --wxs ${CMAKE_CURRENT_SOURCE_DIR}/packaging/khayyam-pascal.wxs
            --stage ${msi_stage} --epoch ${KHAYYAM_RELEASE_EPOCH} --output ${msi_file}
            -D Name=${PROJECT_NAME} -D Version=${PROJECT_VERSION} -D "Manufacturer=${CPACK_PACKAGE_VENDOR}"
            -D "Description=${PROJECT_DESCRIPTION}" -D UpgradeCode=${KHAYYAM_MSI_UPGRADE_CODE}
            -D ProductCode=${msi_product_code})
else()
    set(msi_commands COMMAND ${CMAKE_COMMAND} -E echo
        "The installer needs wixl, msibuild and Python 3. Debian: apt-get install wixl msitools python3"
        COMMAND ${CMAKE_COMMAND} -E false)
endif()
add_custom_target(msi ${msi_commands} VERBATIM)
add_dependencies(msi khayyam-pascal)
