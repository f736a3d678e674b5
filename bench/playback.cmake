# Playback measurements: frame lateness through the real loop (headless, real
# clock), CPU and memory of the player under Xvfb against ffplay and a floor
# program (playback_cpu.sh), and the time to the first picture (first_picture.sh).
# Included from bench/CMakeLists.txt.
if(NOT BRINDLEX_PLAYER)
  return()
endif()

add_executable(playback_lateness ${CMAKE_CURRENT_LIST_DIR}/playback_lateness.cpp)
target_link_libraries(playback_lateness PRIVATE app platform_testing resources oggmaker)

# The floors playback_cpu.sh measures the player against: decode, copy, convert
# (with SDL, or with libyuv), XShmPutImage.
pkg_check_modules(XSHM REQUIRED IMPORTED_TARGET x11 xext)
add_executable(present_floor ${CMAKE_CURRENT_LIST_DIR}/present_floor.cpp)
target_link_libraries(present_floor PRIVATE PkgConfig::THEORA PkgConfig::OGG PkgConfig::SDL2
                      PkgConfig::XSHM)
add_executable(present_floor_libyuv ${CMAKE_CURRENT_LIST_DIR}/present_floor.cpp)
target_compile_definitions(present_floor_libyuv PRIVATE BRINDLEX_FLOOR_LIBYUV=1)
target_include_directories(present_floor_libyuv PRIVATE ${YUV_INCLUDE_DIR})
target_link_libraries(present_floor_libyuv PRIVATE PkgConfig::THEORA PkgConfig::OGG
                      ${YUV_LIBRARY} PkgConfig::XSHM)

# The strictest: libyuv straight from the decoder's planes, and no round trip.
add_executable(present_floor_direct ${CMAKE_CURRENT_LIST_DIR}/present_floor.cpp)
target_compile_definitions(present_floor_direct PRIVATE BRINDLEX_FLOOR_DIRECT=1)
target_include_directories(present_floor_direct PRIVATE ${YUV_INCLUDE_DIR})
target_link_libraries(present_floor_direct PRIVATE PkgConfig::THEORA PkgConfig::OGG ${YUV_LIBRARY}
                      PkgConfig::XSHM)

# The floor first_picture.sh measures the player's start-up against: no SDL.
add_executable(first_picture_floor ${CMAKE_CURRENT_LIST_DIR}/first_picture_floor.cpp)
target_link_libraries(first_picture_floor PRIVATE PkgConfig::THEORA PkgConfig::OGG PkgConfig::XSHM)
# The same through SDL 2: what starting SDL's video costs any program before its first picture.
add_executable(first_picture_floor_sdl ${CMAKE_CURRENT_LIST_DIR}/first_picture_floor.cpp)
target_compile_definitions(first_picture_floor_sdl PRIVATE BRINDLEX_FLOOR_SDL=1)
target_link_libraries(first_picture_floor_sdl PRIVATE PkgConfig::THEORA PkgConfig::OGG
                      PkgConfig::SDL2)
