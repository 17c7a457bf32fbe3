# Puts the fresh configuration file into the product folder unless one is there: a file
# the console has saved since is the user's and is kept.
#   cmake -DWDCFG=<wdcfg> -DFILE=<stage>/WARDMERE.Cfg -P write_fresh_config.cmake
if(NOT EXISTS "${FILE}")
  execute_process(COMMAND "${WDCFG}" write-fresh "${FILE}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "wdcfg could not write ${FILE}")
  endif()
endif()
