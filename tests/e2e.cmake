# The end-to-end test: the built brindlex in a private Xvfb, checked from
# screenshots of the screen (tests/e2e/). Included from tests/CMakeLists.txt.
if(NOT BRINDLEX_PLAYER)
  return()
endif()

# Only the standard library is used; Debian's own interpreter comes first. -B: no
# __pycache__ in the source tree.
find_program(BRINDLEX_PYTHON3 python3 HINTS /usr/bin)
# Adds the test NAME running COMMAND twice: as NAME, and as NAME_blit with the
# platform layer reporting no overlays, so that frames reach the window by the
# blit path.
function(brindlex_add_e2e_test name timeout)
  foreach(suffix "" _blit)
    add_test(NAME ${name}${suffix}
      COMMAND ${ARGN} --work-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}${suffix})
    set_tests_properties(${name}${suffix} PROPERTIES TIMEOUT ${timeout})
    if(suffix STREQUAL "_blit")
      set_tests_properties(${name}${suffix} PROPERTIES ENVIRONMENT BRINDLEX_PLATFORM_NO_OVERLAY=1)
    endif()
  endforeach()
endfunction()

# On each present path, forced through SDL's variables, with and without overlays.
# Polls with long deadlines: slow only on a loaded machine, where it must still pass.
foreach(path surface texture)
  brindlex_add_e2e_test(e2e_xvfb_${path} 600
    ${BRINDLEX_PYTHON3} -B ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_test.py
    --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg> --path ${path})
endforeach()

# On X screens of each depth, on the window-surface path: the picture's colours
# against ffmpeg's (15, 16, 24 and 30 bits, the last through the layer's own
# framebuffer), and a palette screen's message (8 bits); and the same by the
# blit path, whose RGB surface takes the screen's format.
find_program(BRINDLEX_FFMPEG ffmpeg REQUIRED)
foreach(depth 8 15 16 24 30)
  brindlex_add_e2e_test(e2e_xvfb_depth_${depth} 300
    ${BRINDLEX_PYTHON3} -B ${CMAKE_CURRENT_LIST_DIR}/e2e/depth_test.py
    --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg>
    --ffmpeg ${BRINDLEX_FFMPEG} --depth ${depth})
endforeach()

# Native Wayland: weston's X11 back-end nested in the test's Xvfb, brindlex with
# SDL_VIDEODRIVER=wayland and no DISPLAY.
find_program(BRINDLEX_WESTON weston REQUIRED)
brindlex_add_e2e_test(e2e_wayland 300
  ${BRINDLEX_PYTHON3} -B ${CMAKE_CURRENT_LIST_DIR}/e2e/wayland_test.py
  --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg>)
