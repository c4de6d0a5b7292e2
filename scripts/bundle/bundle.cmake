# Scripts joined from parts at build time. The functions are global once this file is included
# (scripts/ is configured before the plugins).

# ombrel_join_scripts(<target> <output> <input>...): writes the inputs one after another to
# <output> before <target> builds.
function(ombrel_join_scripts target output)
  string(REPLACE ";" "|" inputs_arg "${ARGN}")
  set(concat ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/concat.cmake)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} "-DINPUTS=${inputs_arg}" -P ${concat}
    DEPENDS ${ARGN} ${concat}
    COMMENT "Joining ${output}"
    VERBATIM)
  get_filename_component(stem ${output} NAME_WE)
  add_custom_target(${target}_${stem} DEPENDS ${output})
  add_dependencies(${target} ${target}_${stem})
endfunction()

# ombrel_plugin_api(<target> <output> <file>): a plugin's page API, written like a global API
# namespace (`define(name, factory)`), made into a script of its own.
function(ombrel_plugin_api target output file)
  set(dir ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  ombrel_join_scripts(${target} ${output} ${dir}/plugin_head.js ${file} ${dir}/plugin_tail.js)
endfunction()
