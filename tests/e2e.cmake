# The end-to-end test: the built brindlex in a private Xvfb, checked from
# screenshots of the screen (tests/e2e/). Included from tests/CMakeLists.txt.
if(NOT BRINDLEX_PLAYER)
  return()
endif()

# Only the standard library is used; Debian's own interpreter comes first. -B: no
# __pycache__ in the source tree.
find_program(BRINDLEX_PYTHON3 python3 HINTS /usr/bin)
# On each present path, forced through SDL's variables.
foreach(path surface texture)
  add_test(NAME e2e_xvfb_${path}
    COMMAND ${BRINDLEX_PYTHON3} -B ${CMAKE_CURRENT_LIST_DIR}/e2e/e2e_test.py
            --brindlex $<TARGET_FILE:brindlex> --makeogg $<TARGET_FILE:makeogg>
            --work-dir ${CMAKE_CURRENT_BINARY_DIR}/e2e-${path} --path ${path})
  # Polls with long deadlines: slow only on a loaded machine, where it must still pass.
  set_tests_properties(e2e_xvfb_${path} PROPERTIES TIMEOUT 600)
endforeach()
