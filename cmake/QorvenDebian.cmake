# The Debian package: what Debian's policy puts in a package beyond a plain
# install (compressed manual pages, the copyright file and the changelog under
# /usr/share/doc/qorven), and CPack's settings. Made at configure time from
# sources that CMake watches, so an edit to any of them reconfigures.
find_program(QORVEN_GZIP gzip REQUIRED)
set(QORVEN_DEBIAN_DIR ${PROJECT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${QORVEN_DEBIAN_DIR})

set(CPACK_PACKAGE_NAME qorven)
set(CPACK_PACKAGE_VENDOR "qorven")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "qorven maintainers <maintainers@qorven.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write and inspect XDC data files for OZT modules")
set(CPACK_PACKAGE_DESCRIPTION
    "qorven writes XDC data: a short binary file of fixed-layout records that
declares how a loadable module (an OZT) behaves under multithreading. The
records declare the module MT safe or MT unsafe, mark it preemptible, name
the application it is loaded in, and list the APIs to funnel or not to
funnel, read from a text file of API names.
xdcdump prints what an XDC data file holds, as text or JSON, and checks
it. xdclint checks API lists and reports, as compilers do, each line
that gives a name nobody meant. The package also holds shell completions
for bash and zsh and a CMake package whose qorven_add_xdc_data writes XDC
data as part of a build.")

# Debian's machine-readable copyright file, holding the text of LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" match "${license}")
set(QORVEN_COPYRIGHT "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
# A paragraph's lines are indented by one blank; an empty line is " .".
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " QORVEN_LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${QORVEN_DEBIAN_DIR}/copyright @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)

configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${QORVEN_DEBIAN_DIR}/changelog @ONLY)

# gzip -n leaves out the name and time, so the same sources give the same
# package.
foreach(file man/qorven.1 man/xdcdump.1 man/xdclint.1 debian/changelog)
  get_filename_component(base ${file} NAME)
  execute_process(COMMAND ${QORVEN_GZIP} -9n -c ${PROJECT_BINARY_DIR}/${file}
                  OUTPUT_FILE ${QORVEN_DEBIAN_DIR}/${base}.gz RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()

install(FILES ${QORVEN_DEBIAN_DIR}/qorven.1.gz ${QORVEN_DEBIAN_DIR}/xdcdump.1.gz
              ${QORVEN_DEBIAN_DIR}/xdclint.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QORVEN_DEBIAN_DIR}/copyright ${QORVEN_DEBIAN_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
