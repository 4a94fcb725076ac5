# The fuzz target for the wire decoders. With clang it is a libFuzzer binary built from the
# decoders' own sources (so they are instrumented) and run briefly as a test; with other compilers
# it replays the corpus once, so the seeds and saved crashes are still checked.
set(wire_fuzz_dir ${CMAKE_CURRENT_LIST_DIR}/fuzz)
get_target_property(wire_fuzz_api_sources kestrova_helper_api SOURCES)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(helper_wire_fuzzer ${wire_fuzz_dir}/WireFuzzer.cpp ${wire_fuzz_api_sources})
  target_include_directories(helper_wire_fuzzer PRIVATE ${CMAKE_SOURCE_DIR}/helper_api)
  target_link_libraries(helper_wire_fuzzer PRIVATE nlohmann_json::nlohmann_json)
  target_compile_options(helper_wire_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(helper_wire_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  set(wire_fuzz_work ${CMAKE_CURRENT_BINARY_DIR}/helper_wire_fuzz_corpus)
  file(MAKE_DIRECTORY ${wire_fuzz_work})
  set(KESTROVA_FUZZ_SECONDS 20 CACHE STRING "How long the wire fuzz test runs")
  add_test(NAME helper_wire_fuzz
           COMMAND helper_wire_fuzzer -max_total_time=${KESTROVA_FUZZ_SECONDS} -timeout=5 -rss_limit_mb=2048
                   ${wire_fuzz_work} ${wire_fuzz_dir}/corpus)
else()
  add_executable(helper_wire_fuzz_replay ${wire_fuzz_dir}/WireFuzzer.cpp ${wire_fuzz_dir}/ReplayMain.cpp)
  target_link_libraries(helper_wire_fuzz_replay PRIVATE kestrova_helper_api kestrova_warnings)
  add_test(NAME helper_wire_fuzz_replay COMMAND helper_wire_fuzz_replay ${wire_fuzz_dir}/corpus)
endif()
