# Playback measurements: frame lateness through the real loop (headless, real
# clock), and CPU and memory of the player under Xvfb (playback_cpu.sh).
# Included from bench/CMakeLists.txt.
if(NOT BRINDLEX_PLAYER)
  return()
endif()

add_executable(playback_lateness ${CMAKE_CURRENT_LIST_DIR}/playback_lateness.cpp)
target_link_libraries(playback_lateness PRIVATE shell resources oggmaker)
