# What the build is for. Added with add_subdirectory or FetchContent, qorven
# builds its two commands and offers qorven_add_xdc_data; its tests, install
# rules and package are left to the project on top.
if(CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  set(QORVEN_TOP_LEVEL ON)
else()
  set(QORVEN_TOP_LEVEL OFF)
endif()

option(QORVEN_PACKAGE
       "Build for the Debian package: Debian's hardening flags, package-only files, CPack" OFF)
if(QORVEN_PACKAGE AND QORVEN_TOP_LEVEL)
  # The flags Debian builds its packages with, asked of the system so they
  # follow its policy; every hardening feature, so that binding is immediate
  # (-z now) as well as read-only after relocation, with fortified functions
  # and a stack protector.
  find_program(QORVEN_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            "${QORVEN_DPKG_BUILDFLAGS}" --get ${kind}
                    OUTPUT_VARIABLE QORVEN_DEBIAN_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
  endforeach()
  string(APPEND CMAKE_CXX_FLAGS " ${QORVEN_DEBIAN_CPPFLAGS} ${QORVEN_DEBIAN_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${QORVEN_DEBIAN_LDFLAGS}")
endif()
