# The program's Japanese texts are kept in UTF-8 lists and reach the binary in
# code page 932 through a header generated at build time, whatever the compiler.
if(CMAKE_CROSSCOMPILING)
  # A cross build cannot run what it builds: it is given the generator built for this machine.
  set(BRINDLEX_HOST_MAKE_CP932_HEADER "" CACHE FILEPATH "make_cp932_header built for the build machine")
  set(MAKE_CP932_HEADER ${BRINDLEX_HOST_MAKE_CP932_HEADER})
else()
  add_executable(make_cp932_header ${PROJECT_SOURCE_DIR}/res/make_cp932_header.cpp)
  set(MAKE_CP932_HEADER make_cp932_header)
endif()

# brindlex_cp932_header(TARGET LIST HEADER): HEADER, made from the list LIST of the
# current source directory, is included by TARGET's sources.
function(brindlex_cp932_header target list header)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${header})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${MAKE_CP932_HEADER} ${CMAKE_CURRENT_SOURCE_DIR}/${list} ${output}
    DEPENDS ${MAKE_CP932_HEADER} ${CMAKE_CURRENT_SOURCE_DIR}/${list}
    COMMENT "Generating ${header} in code page 932"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
