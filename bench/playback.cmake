# Playback measurements: frame lateness through the real loop (headless, real
# clock), and CPU and memory of the player under Xvfb against ffplay and a
# floor program (playback_cpu.sh).
# Included from bench/CMakeLists.txt.
if(NOT BRINDLEX_PLAYER)
  return()
endif()

add_executable(playback_lateness ${CMAKE_CURRENT_LIST_DIR}/playback_lateness.cpp)
target_link_libraries(playback_lateness PRIVATE shell resources oggmaker)

# The floor playback_cpu.sh measures the player against: decode, convert, XShmPutImage.
pkg_check_modules(XSHM REQUIRED IMPORTED_TARGET x11 xext)
add_executable(present_floor ${CMAKE_CURRENT_LIST_DIR}/present_floor.cpp)
target_link_libraries(present_floor PRIVATE PkgConfig::THEORA PkgConfig::OGG PkgConfig::SDL2
                      PkgConfig::XSHM)
