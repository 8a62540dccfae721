# The Debian package: cpack -G DEB in the build directory (scripts/package).
set(CPACK_PACKAGE_NAME qvpcutility)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Velorand)
set(CPACK_PACKAGE_CONTACT "Velorand <support@velorand.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find, set up and monitor PoE network clocks")
set(CPACK_PACKAGE_DESCRIPTION "A desktop utility for technicians who install PoE network clocks: \
it finds the clocks on the local segment, lists them, changes their network settings and opens \
a monitor on one clock (status, time settings, reboot, firmware and configuration transfer). \
qvclock-sim and qvpcutility-demo let the utility be tried against simulated clocks.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY qvpcutility)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QV_MAKER_WEB_ADDRESS})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The lab of qvpcutility-demo sets up its network with ip.
set(CPACK_DEBIAN_PACKAGE_DEPENDS iproute2)
include(CPack)
