# Captured /proc and /sys text the readers are fed from.
target_compile_definitions(${target} PRIVATE KESTROVA_MONITOR_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
