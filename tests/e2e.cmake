# The end-to-end tests: the built brindlex in a private Xvfb, checked from
# screenshots of the screen (tests/e2e/). Included from tests/CMakeLists.txt.
# One ctest test a case, each with its own X server and work folder, so that a
# failure names its case and the cases run side by side. All carry the label
# e2e (./test.sh runs them again beside busy processes: ctest -L e2e).
if(NOT BRINDLEX_PLAYER)
  return()
endif()

# Only the standard library is used; Debian's own interpreter comes first. -B: no
# __pycache__ in the source tree.
find_program(BRINDLEX_PYTHON3 python3 HINTS /usr/bin)
# brindlex_add_e2e_test(NAME [ONCE] COMMAND...) adds the test NAME running
# COMMAND and, unless ONCE, NAME_blit with the platform layer reporting no
# overlays, so that frames reach the window by the blit path. Polls with long
# deadlines: slow only on a loaded machine, where it must still pass.
function(brindlex_add_e2e_test name)
  cmake_parse_arguments(PARSE_ARGV 1 E2E "ONCE" "" "")
  # A list variable cannot hold the one empty suffix: the items are written out.
  foreach(suffix "" _blit)
    if(E2E_ONCE AND suffix STREQUAL "_blit")
      break()
    endif()
    add_test(NAME ${name}${suffix}
      COMMAND ${E2E_UNPARSED_ARGUMENTS} --work-dir ${CMAKE_CURRENT_BINARY_DIR}/${name}${suffix})
    set_tests_properties(${name}${suffix} PROPERTIES TIMEOUT 300 LABELS e2e)
    if(suffix STREQUAL "_blit")
      set_tests_properties(${name}${suffix} PROPERTIES ENVIRONMENT BRINDLEX_PLATFORM_NO_OVERLAY=1)
    endif()
  endforeach()
endfunction()

set(e2e_command ${BRINDLEX_PYTHON3} -B ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_test.py
  --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg>)
# On each present path, forced through SDL's variables, with and without overlays:
# the cases that show pictures or draw the window.
foreach(path surface texture)
  foreach(case playing menu menu_keys no_file no_font display_lost_playing
          display_lost_played_out)
    brindlex_add_e2e_test(e2e_xvfb_${path}_${case} ${e2e_command} --path ${path} --case ${case})
  endforeach()
endforeach()
# Those that do not depend on the way of presenting, once.
foreach(case damaged_header dev_zero fifo hole_after_the_clip no_display_unset
        no_display_no_server)
  brindlex_add_e2e_test(e2e_xvfb_${case} ONCE ${e2e_command} --path surface --case ${case})
endforeach()

# On X screens of each depth, on the window-surface path: the picture's colours
# against ffmpeg's (15, 16, 24 and 30 bits, the last through the layer's own
# framebuffer), and a palette screen's message (8 bits); and the same by the
# blit path, whose RGB surface takes the screen's format.
find_program(BRINDLEX_FFMPEG ffmpeg REQUIRED)
set(depth_command ${BRINDLEX_PYTHON3} -B ${CMAKE_CURRENT_LIST_DIR}/e2e/depth_test.py
  --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg> --ffmpeg ${BRINDLEX_FFMPEG})
foreach(depth 8 15 16 24 30)
  brindlex_add_e2e_test(e2e_xvfb_depth_${depth} ${depth_command} --depth ${depth})
endforeach()
# As a remote X server is: without MIT-SHM, or with it but sharing no memory with
# brindlex (the server in an IPC namespace of its own).
foreach(depth 24 30)
  brindlex_add_e2e_test(e2e_xvfb_depth_${depth}_no_shm ${depth_command} --depth ${depth} --no-shm)
endforeach()
brindlex_add_e2e_test(e2e_xvfb_depth_30_shm_unreachable ${depth_command} --depth 30
  --shm-unreachable)
# A window made larger while it plays: the picture and the whole bar drawn at the new size.
brindlex_add_e2e_test(e2e_xvfb_depth_30_resized ${depth_command} --depth 30 --resize)

# Native Wayland: weston's X11 back-end nested in the test's Xvfb, brindlex with
# SDL_VIDEODRIVER=wayland and no DISPLAY.
find_program(BRINDLEX_WESTON weston REQUIRED)
brindlex_add_e2e_test(e2e_wayland ${BRINDLEX_PYTHON3} -B ${CMAKE_CURRENT_LIST_DIR}/e2e/wayland_test.py
  --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg>)

# The message box in locales that are not UTF-8 (LANG=C, LC_ALL=C, none at all):
# pixel for pixel the box of a UTF-8 locale, its Japanese half included.
brindlex_add_e2e_test(e2e_xvfb_message_box_locale ONCE ${BRINDLEX_PYTHON3} -B
  ${CMAKE_CURRENT_LIST_DIR}/e2e/message_box_test.py
  --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg>)

# The screen saver held off while the picture moves and let go after the clip,
# through a private session bus, named in the environment or found by libdbus.
brindlex_add_e2e_test(e2e_xvfb_screensaver ONCE ${BRINDLEX_PYTHON3} -B
  ${CMAKE_CURRENT_LIST_DIR}/e2e/screensaver_test.py
  --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg>)

# Two instances under openbox: the window manager places each new window.
brindlex_add_e2e_test(e2e_xvfb_placement ONCE ${BRINDLEX_PYTHON3} -B
  ${CMAKE_CURRENT_LIST_DIR}/e2e/placement_test.py --brindlex $<TARGET_FILE:brindlex>)
