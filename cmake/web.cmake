# The web page, tamsel.html: one offline file holding the page's script modules (bundled by
# esbuild), the converter as WebAssembly inside its worker, and the npm packages the page uses.
find_program(TAMSEL_ESBUILD esbuild REQUIRED)

set(web_dir ${PROJECT_SOURCE_DIR}/web)
set(web_gen ${CMAKE_BINARY_DIR}/web-modules)  # modules made by the build, found by name
file(MAKE_DIRECTORY ${web_gen})

# The converter: a factory, createTamsel(), that makes a fresh instance each time, for the
# worker alone. Each setting says what it stands for, as later emscripten releases changed
# their defaults:
#   MODULARIZE, EXPORT_NAME       no global: the worker makes (and drops) instances itself
#   ENVIRONMENT=web,worker        the code runs in a worker, never in node
#   TOTAL_STACK                   the run keeps 96 KiB of buffers on the stack; newer releases
#                                 give 64 KiB by default (3.1.6 knows no STACK_SIZE)
#   EXPORTED_RUNTIME_METHODS      the heap view the worker reads, no longer exported unasked
#   SINGLE_FILE                   the WebAssembly inside the script, for one offline file
file(GLOB web_entry_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/web_*.cpp)
add_executable(tamsel_wasm ${web_entry_sources})
set_target_properties(tamsel_wasm PROPERTIES SUFFIX .js)
target_link_libraries(tamsel_wasm PRIVATE tamsel_core tamsel_encode tamsel_warnings)
target_link_options(tamsel_wasm PRIVATE
  -sMODULARIZE=1 -sEXPORT_NAME=createTamsel -sENVIRONMENT=web,worker
  -sTOTAL_STACK=1048576 -sEXPORTED_RUNTIME_METHODS=[HEAPU8]
  -sSINGLE_FILE=1 -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1)
# emcc's optimizer runs on node and needs the JavaScript modules that Debian keeps in
# /usr/share/nodejs, which a node from elsewhere does not look in.
if(IS_DIRECTORY /usr/share/nodejs AND NOT DEFINED ENV{NODE_PATH})
  set_property(TARGET tamsel_wasm PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")
endif()

# npm packages, from the lock file, into the build directory (its cache there too).
set(web_node_path ${web_gen})
set(web_npm_stamp "")
if(EXISTS ${web_dir}/package-lock.json)
  find_program(TAMSEL_NPM npm REQUIRED)
  find_program(TAMSEL_PATCH patch REQUIRED)
  set(web_npm ${CMAKE_BINARY_DIR}/npm)
  set(web_npm_stamp ${web_npm}/node_modules/.package-lock.json)
  add_custom_command(OUTPUT ${web_npm_stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${web_npm}
    COMMAND ${CMAKE_COMMAND} -E copy ${web_dir}/package.json ${web_dir}/package-lock.json ${web_npm}
    COMMAND ${TAMSEL_NPM} ci --prefix ${web_npm} --cache ${CMAKE_BINARY_DIR}/npm-cache
            --no-audit --no-fund --ignore-scripts --loglevel=error
    # avr8js with our corrections (web/chip/avr8js.patch), on the fresh copy npm ci just made.
    COMMAND ${TAMSEL_PATCH} --batch --quiet -p1 -d ${web_npm}/node_modules/avr8js -i ${web_dir}/chip/avr8js.patch
    DEPENDS ${web_dir}/package.json ${web_dir}/package-lock.json ${web_dir}/chip/avr8js.patch
    COMMENT "npm ci: the page's packages"
    VERBATIM)
  set(web_node_path "${web_gen}:${web_npm}/node_modules")
endif()

file(GLOB_RECURSE web_modules CONFIGURE_DEPENDS ${web_dir}/*.js)
set(esbuild_common --bundle --minify --target=es2020 --legal-comments=inline --log-level=warning)

# The worker, whose source the page holds as text and starts from a blob.
set(web_worker ${web_gen}/tamsel-worker.txt)
add_custom_command(OUTPUT ${web_worker}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:tamsel_wasm> ${web_gen}/tamsel-wasm.js
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${web_node_path}
          ${TAMSEL_ESBUILD} ${web_dir}/convert/worker.js ${esbuild_common} --format=iife --outfile=${web_worker}
  DEPENDS tamsel_wasm ${web_modules} ${web_npm_stamp}
  COMMENT "esbuild: the page's worker"
  VERBATIM)

set(web_script ${CMAKE_BINARY_DIR}/tamsel-page.js)
add_custom_command(OUTPUT ${web_script}
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${web_node_path}
          ${TAMSEL_ESBUILD} ${web_dir}/main.js ${esbuild_common} --format=iife --loader:.txt=text
          --outfile=${web_script}
  DEPENDS ${web_worker} ${web_modules} ${web_npm_stamp}
  COMMENT "esbuild: the page's script"
  VERBATIM)

add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/tamsel.html
  COMMAND ${CMAKE_COMMAND} -DSHELL=${web_dir}/shell.html -DSCRIPT=${web_script}
          -DOUTPUT=${CMAKE_BINARY_DIR}/tamsel.html -P ${PROJECT_SOURCE_DIR}/cmake/web-page.cmake
  DEPENDS ${web_dir}/shell.html ${web_script} ${PROJECT_SOURCE_DIR}/cmake/web-page.cmake
  COMMENT "tamsel.html"
  VERBATIM)
add_custom_target(tamsel ALL DEPENDS ${CMAKE_BINARY_DIR}/tamsel.html)
