# What `cmake --install` puts where, and `cpack -G DEB`'s Debian package of it. Included from
# the top-level CMakeLists.txt, after the programs are defined.
include(GNUInstallDirs)

install(TARGETS sampledump sampledump-info sampledump-cut sampledump-find sampledump-generate
        sampledump-export
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS tools/plot/sampledump-plot DESTINATION ${CMAKE_INSTALL_BINDIR})
# sampledump-plot's parts, where it looks for them from its own folder.
install(TARGETS sampledump-plot-columns
        RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/sampledump)
install(FILES tools/plot/sampledump-plot.gp DESTINATION ${CMAKE_INSTALL_DATADIR}/sampledump)
# sampledump-export's HDF5 writer, where the build has HDF5 (../CMakeLists.txt): where the
# programs find it from their own folder.
if(TARGET sampledump_hdf5)
  install(TARGETS sampledump_hdf5 LIBRARY DESTINATION ${SAMPLEDUMP_HDF5_MODULE_DIR})
endif()
# sampledump-spectrum, where the build has it (KissFFT, ../CMakeLists.txt).
if(TARGET sampledump-spectrum)
  install(TARGETS sampledump-spectrum RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Man pages and the changelog are installed compressed with gzip -9n, as Debian wants them:
# -n keeps the name and time stamp out, so the bytes depend on the sources alone.
set(man_pages doc/sampledump.1 doc/sampledump-info.1 doc/sampledump-cut.1
    doc/sampledump-find.1 doc/sampledump-plot.1 doc/sampledump-generate.1
    doc/sampledump-export.1)
if(TARGET sampledump-spectrum)
  list(APPEND man_pages doc/sampledump-spectrum.1)
endif()
set(conventions_pages doc/sampledump-addresses.7)
find_program(GZIP gzip REQUIRED)
set(compressed_docs)
set(compressed_pages)
set(compressed_conventions)
foreach(doc IN LISTS man_pages conventions_pages ITEMS packaging/changelog)
  get_filename_component(name ${doc} NAME)
  set(copy ${PROJECT_BINARY_DIR}/packaging/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${doc} ${copy}
    COMMAND ${GZIP} -9nf ${copy}
    DEPENDS ${doc}
    VERBATIM)
  list(APPEND compressed_docs ${copy}.gz)
  if(doc IN_LIST man_pages)
    list(APPEND compressed_pages ${copy}.gz)
  elseif(doc IN_LIST conventions_pages)
    list(APPEND compressed_conventions ${copy}.gz)
  endif()
endforeach()
add_custom_target(compressed_docs ALL DEPENDS ${compressed_docs})
install(FILES ${compressed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${compressed_conventions} DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The copyright file in Debian's machine-readable format, its licence text taken from LICENSE.
set(CPACK_PACKAGE_CONTACT "sampledump developers <sampledump@example.org>")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" license_holder "${license}")
set(license_holder "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" grant)
string(SUBSTRING "${license}" ${grant} -1 license_text)
string(STRIP "${license_text}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
configure_file(packaging/copyright.in packaging/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A Debian package of what is installed above, with stripped binaries.
set(CPACK_PACKAGE_NAME sampledump)
set(CPACK_PACKAGE_VENDOR "sampledump developers")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print the samples of a KM01 recording as tab-separated text")
# Debian wraps the long description at 80 columns; an empty line starts a paragraph.
set(CPACK_PACKAGE_DESCRIPTION
    "sampledump turns a KM01 recording, a binary file of tagged fixed-length
records, into one tab-separated text line per timed or untimed sample
record, with the latest offsets added. It streams files of any size, pipes
included, in constant memory.

sampledump-info summarises recordings, as text or JSON.
sampledump-cut cuts, splits and joins recordings, exactly, without decoding.
sampledump-find finds where a channel goes past a threshold and where the
clock steps back or leaps.
sampledump-plot draws the samples as a PNG or SVG chart with gnuplot.
sampledump-export writes any range as CSV, TSV or HDF5, or downsampled.
sampledump-spectrum gives each channel's power spectrum, Welch's estimate at
the clock's rate, as a table, JSON, a chart or a spectrogram.
sampledump-generate writes repeatable recordings for trials and benchmarks.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gnuplot-nox)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
