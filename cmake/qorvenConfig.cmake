# find_package(qorven CONFIG): the commands as qorven::qorven and
# qorven::xdcdump, and qorven_add_xdc_data to write XDC data at build time.
include(${CMAKE_CURRENT_LIST_DIR}/qorvenTargets.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/QorvenXdcData.cmake)
