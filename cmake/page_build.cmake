# cmake -DFRONTEND=<frontend folder> -DOUT=<output folder> -DNODE=<node> -DSTAMP=<file> -P page_build.cmake
# Builds the page with Vite from the packages that `npm ci` installed.
if(NOT EXISTS "${FRONTEND}/node_modules/vite/bin/vite.js")
  message(FATAL_ERROR "The page's packages are not installed: run `npm ci --no-audit --no-fund` in "
                      "${FRONTEND} (scripts/setup.sh does it), then build again.")
endif()
execute_process(
  COMMAND ${NODE} node_modules/vite/bin/vite.js build --logLevel warn --outDir ${OUT} --emptyOutDir
  WORKING_DIRECTORY ${FRONTEND}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "The page build failed (${result})")
endif()
file(TOUCH ${STAMP})
