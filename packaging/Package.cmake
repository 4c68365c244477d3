# CPack: one Debian package, korv-modupd, from the build folder:
#   cpack -G DEB          (or scripts/package.sh)
# It installs under /usr whatever the build's own install prefix is.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korv-modupd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_VENDOR "KORV programming station")
set(CPACK_PACKAGE_CONTACT "KORV programming station <korv-station@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware update and programming station for KORV modules")
# The extended description; CPack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "modupd4620 (modules with a PIC18F4620 or PIC18F452) and modupd2520
(PIC18F2520 or PIC18F252) update and program the module's PIC18 through
the Vantrel adapter on USB (an FTDI chip in synchronous bit-bang mode) or
the Kerdis adapter on the parallel port. They run with a window or, given
a command, from the command line, and keep a production journal of every
module. korvcrypt makes and opens the enciphered firmware files.

The package installs the udev rule that lets members of group plugdev use
the Vantrel adapter, menu entries for update and production mode, and
sample boot-loader images in /usr/share/korv-modupd.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KORV_DEB_RELEASE})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Library dependencies as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS udev)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
