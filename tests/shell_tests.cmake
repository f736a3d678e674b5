# Tests of the overlay, the main window and the playback loop, run on the
# platform layer's headless test seam. Included from tests/CMakeLists.txt.

# The platform layer reads the resource table, so every test program links it.
add_executable(overlay_tests ${CMAKE_CURRENT_LIST_DIR}/overlay_display_test.cpp)
target_link_libraries(overlay_tests PRIVATE overlay resources GTest::gtest_main)
gtest_discover_tests(overlay_tests DISCOVERY_TIMEOUT 60)

add_executable(app_tests
  ${CMAKE_CURRENT_LIST_DIR}/app_pacing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_winmain_test.cpp)
target_link_libraries(app_tests PRIVATE shell resources oggmaker GTest::gtest_main)
gtest_discover_tests(app_tests DISCOVERY_TIMEOUT 60)
