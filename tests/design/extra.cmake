# The gallery: every design component in every state, rendered to PNG by gallery/render.sh.
# Not a test: it needs a display with OpenGL to show shadows, so it stays out of ctest.
if(NOT TARGET design_gallery)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Quick Test)
  qt_add_executable(design_gallery ${CMAKE_CURRENT_LIST_DIR}/gallery/main.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/gallery/main.cpp PROPERTIES COMPILE_OPTIONS
                              "${KESTROVA_WARNING_FLAGS}")
  qt_add_resources(design_gallery gallery_qml PREFIX / BASE ${CMAKE_CURRENT_LIST_DIR}
                   FILES ${CMAKE_CURRENT_LIST_DIR}/gallery/Gallery.qml)
  target_link_libraries(design_gallery PRIVATE kestrova_design Qt6::Quick Qt6::Test)
endif()
