# The helper's tests drive its core directly and start the built helper program on a temporary
# socket; they also read the systemd units the build generates.
target_link_libraries(${target} PRIVATE kestrova_helper_core)
add_dependencies(${target} kestrova_helper)
target_compile_definitions(${target} PRIVATE KESTROVA_HELPER_BINARY="$<TARGET_FILE:kestrova_helper>"
                                             KESTROVA_UNIT_DIR="${KESTROVA_UNIT_BUILD_DIR}")
