# The commands under the names a consumer uses, the same whether qorven was
# installed and found with find_package or added as a subdirectory.
add_executable(qorven::qorven ALIAS qorven)
add_executable(qorven::xdcdump ALIAS xdcdump)
add_executable(qorven::xdclint ALIAS xdclint)
include(${CMAKE_CURRENT_LIST_DIR}/QorvenXdcData.cmake)

# The manual pages carry the project's version in their footer.
foreach(page qorven xdcdump xdclint)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
endforeach()

if(NOT QORVEN_TOP_LEVEL)
  return()
endif()

include(GNUInstallDirs)
install(TARGETS qorven xdcdump xdclint EXPORT qorvenTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# find_package(qorven CONFIG): the imported commands and qorven_add_xdc_data.
# Under lib, since the commands they point to are built for one machine.
set(QORVEN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qorven)
install(EXPORT qorvenTargets NAMESPACE qorven:: DESTINATION ${QORVEN_CMAKE_DIR})
include(CMakePackageConfigHelpers)
# The commands are run, never linked, so a consumer of any word size can use
# them.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qorvenConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/qorvenConfig.cmake
              ${CMAKE_CURRENT_LIST_DIR}/QorvenXdcData.cmake
              ${PROJECT_BINARY_DIR}/qorvenConfigVersion.cmake
        DESTINATION ${QORVEN_CMAKE_DIR})

install(FILES completions/bash/qorven completions/bash/xdcdump completions/bash/xdclint
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES completions/zsh/_qorven completions/zsh/_xdcdump completions/zsh/_xdclint
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The contracts of xdcdump --json and xdclint --json, for those who read
# their documents.
install(FILES schema/xdcdump.schema.json schema/xdclint.schema.json
        DESTINATION ${CMAKE_INSTALL_DATADIR}/qorven)
# The XDC data file for other readers: its whole layout in Kaitai Struct,
# and its entry for file(1); and the type for shared-mime-info, whose
# database the Debian package has updated by the trigger shared-mime-info
# declares on share/mime/packages.
install(FILES schema/xdc.ksy schema/xdc.magic DESTINATION ${CMAKE_INSTALL_DATADIR}/qorven)
install(FILES schema/xdc.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME qorven.xml)

if(QORVEN_PACKAGE)
  include(${CMAKE_CURRENT_LIST_DIR}/QorvenDebian.cmake)
else()
  install(FILES ${PROJECT_BINARY_DIR}/man/qorven.1 ${PROJECT_BINARY_DIR}/man/xdcdump.1
                ${PROJECT_BINARY_DIR}/man/xdclint.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
