# The Debian package (`make deb`, CPack's DEB generator): what `cmake --install` puts in
# place, under /usr, with its dependencies, in deduvidiro_<version>_<arch>.deb.

set(DDV_MAINTAINER "deduvidiro maintainers <maintainers@users.noreply.c-seed-58afb64b.example>")

# The notes, the copyright (Terminus Font's licence among it) and a changelog, as Debian
# keeps them for every package; the demo beside them.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/demo.wav ${PROJECT_SOURCE_DIR}/examples/demo.txt
              ${PROJECT_SOURCE_DIR}/examples/demo-expected.fiad
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
               @ONLY)
execute_process(COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME deduvidiro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DDV_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "cassette tape recordings back to FIAD files")
# (lines of at most 80 columns, as Debian shows them)
set(CPACK_PACKAGE_DESCRIPTION
    "deduvidiro recovers the data file that a home computer's cassette tape
carries from a WAV recording of it, byte for byte, and writes it as a FIAD
file, showing every record's verdict while it works. Its companion tools
prepare any recording for it (deduvidiro-prep), rescue hard tapes from several
takes (deduvidiro-rescue), record a tape from the sound card with live
decoding (deduvidiro-capture), and make recordings and templates
(deduvidiro-synth, deduvidiro-templates).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link, as dpkg-shlibdeps finds them; SDL is loaded only when a
# window or a recording is asked for, so it is recommended, not required.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsdl2-2.0-0")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Installed under DESTDIR with the prefix /usr itself, so that what is filled in at install
# time (the manual pages' pointers to the notes) names the installed place.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
include(CPack)
