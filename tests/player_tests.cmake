# Tests of the overlay, the main window and the playback loop, run on the
# platform layer's headless test seam. Included from tests/CMakeLists.txt.

# The platform layer reads the resource table, so every test program links it.
add_executable(overlay_tests ${CMAKE_CURRENT_LIST_DIR}/overlay_display_test.cpp)
target_link_libraries(overlay_tests PRIVATE overlay platform_testing resources GTest::gtest_main)
gtest_discover_tests(overlay_tests DISCOVERY_TIMEOUT 60)

add_executable(app_tests
  ${CMAKE_CURRENT_LIST_DIR}/app_pacing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app_winmain_test.cpp)
target_link_libraries(app_tests PRIVATE app platform_testing resources oggmaker GTest::gtest_main)
# The playback tests charge virtual time for each frame the decoder decodes.
target_link_options(app_tests PRIVATE -Wl,--wrap=theora_decode_packetin)
gtest_discover_tests(app_tests DISCOVERY_TIMEOUT 60)

# The resource script as Windows reads it: compiled by windres where the
# mingw-w64 binutils are installed, and read back.
find_program(BRINDLEX_WINDRES NAMES x86_64-w64-mingw32-windres i686-w64-mingw32-windres)
if(BRINDLEX_WINDRES)
  set(BRINDLEX_RES_FILE ${CMAKE_CURRENT_BINARY_DIR}/brindlex.res)
  add_custom_command(
    OUTPUT ${BRINDLEX_RES_FILE}
    COMMAND ${BRINDLEX_WINDRES} -c 65001 -I ${PROJECT_BINARY_DIR}/res -I ${PROJECT_SOURCE_DIR}/res
            -O res -o ${BRINDLEX_RES_FILE} ${PROJECT_SOURCE_DIR}/res/brindlex.rc
    DEPENDS ${PROJECT_SOURCE_DIR}/res/brindlex.rc ${PROJECT_SOURCE_DIR}/res/resource.h
            ${PROJECT_BINARY_DIR}/res/brindlex.ico ${PROJECT_BINARY_DIR}/res/small.ico
    COMMENT "Compiling brindlex.rc with windres"
    VERBATIM)
  add_executable(app_resource_script_tests ${CMAKE_CURRENT_LIST_DIR}/app_resource_script_test.cpp
                                           ${BRINDLEX_RES_FILE})
  set_source_files_properties(${BRINDLEX_RES_FILE} PROPERTIES HEADER_FILE_ONLY ON)
  add_dependencies(app_resource_script_tests brindlex_icons)
  target_include_directories(app_resource_script_tests PRIVATE ${PROJECT_SOURCE_DIR}/res)
  target_compile_definitions(app_resource_script_tests PRIVATE BRINDLEX_RES_FILE="${BRINDLEX_RES_FILE}")
  # And the table generated from the same script for the Linux layer.
  target_link_libraries(app_resource_script_tests PRIVATE resources platform GTest::gtest_main)
  gtest_discover_tests(app_resource_script_tests DISCOVERY_TIMEOUT 60)
else()
  message(STATUS "windres not found: the resource script test is not built")
endif()

# ffmpeg is the reference for the colour conversion.
find_program(BRINDLEX_FFMPEG ffmpeg REQUIRED)
add_executable(yv12_to_rgb_tests ${CMAKE_CURRENT_LIST_DIR}/yv12_to_rgb_test.cpp)
target_link_libraries(yv12_to_rgb_tests PRIVATE convert GTest::gtest_main)
target_compile_definitions(yv12_to_rgb_tests PRIVATE BRINDLEX_FFMPEG="${BRINDLEX_FFMPEG}")
gtest_discover_tests(yv12_to_rgb_tests DISCOVERY_TIMEOUT 60)

# The program as built holds none of the test seam (./test.sh checks the installed one too).
add_test(NAME brindlex_holds_no_test_seam
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/no_test_seam.sh $<TARGET_FILE:brindlex>)
