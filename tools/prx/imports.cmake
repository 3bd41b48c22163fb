# Writes the import entries and stubs for exactly the calls an object leaves
# undefined (cmake -P; run by the console build):
#   cmake -DNM=... -DSTUBGEN=... -DNIDS=... -DOBJECT=... -DOUT=imports.S -P imports.cmake
foreach(v NM STUBGEN NIDS OBJECT OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "imports.cmake: ${v} is not set")
  endif()
endforeach()
execute_process(COMMAND ${NM} -u ${OBJECT} OUTPUT_VARIABLE undefined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "imports.cmake: ${NM} -u ${OBJECT} failed")
endif()
string(REGEX REPLACE "[ \t]*U[ \t]+" "" names "${undefined}")
file(WRITE ${OUT}.names "${names}")
execute_process(COMMAND ${STUBGEN} --nids ${NIDS}
                INPUT_FILE ${OUT}.names OUTPUT_FILE ${OUT}.new RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "imports.cmake: ${STUBGEN} refused the undefined symbols of ${OBJECT} (listed in ${OUT}.names)")
endif()
file(RENAME ${OUT}.new ${OUT})
