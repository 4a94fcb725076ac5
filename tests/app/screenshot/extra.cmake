# The run of the real program under a virtual display needs the program built.
add_dependencies(${target} wox-quorvanel)
target_compile_definitions(${target} PRIVATE KESTROVA_PROGRAM="$<TARGET_FILE:wox-quorvanel>")
