# The options window's Virus List page reading and showing 20,000 names; goal under half
# a second. It runs in a folder of its own beside the test engine as TESSARON.DLL.
if(WD_WITH_QT AND TARGET fake_tessaron)
  wd_benchmark(NAME virus_list_bench SOURCES virus_list_bench.cpp
               LIBS wd_console_pages Qt6::Widgets)
  if(TARGET virus_list_bench)
    set(folder ${CMAKE_BINARY_DIR}/bench/virus_list)
    set_target_properties(virus_list_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${folder})
    add_custom_command(TARGET virus_list_bench POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:fake_tessaron> ${folder}/TESSARON.DLL
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:wdzip> ${folder}/WDZIP.DLL)
    add_dependencies(virus_list_bench fake_tessaron wdzip)
  endif()
endif()
