# The window's tests start the program itself, as its user would.
target_compile_definitions(${target} PRIVATE KESTROVA_PROGRAM="$<TARGET_FILE:wox-quorvanel>")
add_dependencies(${target} wox-quorvanel)
