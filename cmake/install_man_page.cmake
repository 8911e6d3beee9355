# Installs one manual page, at install time: filled in for the prefix installed to (its
# version, and where the suite's notes are installed), and compressed, as manual pages are
# kept. The page's install(CODE) sets DDV_MAN_SOURCE, DDV_MAN_WORK (a folder of the build
# tree), DDV_VERSION, DDV_DOCDIR and DDV_MANDIR, then includes this file.
set(PROJECT_VERSION ${DDV_VERSION})
if(IS_ABSOLUTE "${DDV_DOCDIR}")
  set(DDV_DOC_DIR "${DDV_DOCDIR}")
else()
  set(DDV_DOC_DIR "${CMAKE_INSTALL_PREFIX}/${DDV_DOCDIR}")
endif()
# One work folder per destination: installs to two places at once (a package built while
# the tests install the tree) do not write the same file.
string(SHA1 destination "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
get_filename_component(name ${DDV_MAN_SOURCE} NAME)
set(page ${DDV_MAN_WORK}/${destination}/${name})
configure_file(${DDV_MAN_SOURCE} ${page} @ONLY)
execute_process(COMMAND gzip -9nf ${page} COMMAND_ERROR_IS_FATAL ANY)
if(IS_ABSOLUTE "${DDV_MANDIR}")
  file(INSTALL ${page}.gz DESTINATION "${DDV_MANDIR}/man1")
else()
  file(INSTALL ${page}.gz DESTINATION "${CMAKE_INSTALL_PREFIX}/${DDV_MANDIR}/man1")
endif()
file(REMOVE_RECURSE ${DDV_MAN_WORK}/${destination})
