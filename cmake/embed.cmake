# ombrel_embed(<target> <symbol> <file>): links the bytes of <file> into <target>, reachable as
# `std::string_view <symbol>()` (declare it with OMBREL_EMBEDDED(<symbol>) from base/embedded.h).
function(ombrel_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
  file(WRITE "${out}.in"
"    .section .rodata
    .balign 16
    .global ${symbol}_begin
    .global ${symbol}_end
${symbol}_begin:
    .incbin \"${abs}\"
${symbol}_end:
    .byte 0
    .section .note.GNU-stack,\"\",@progbits
")
  configure_file("${out}.in" "${out}" COPYONLY)
  # Source properties are per directory; set it where the target lives, or an edited file would
  # not reach the binary.
  set_source_files_properties("${out}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${abs}")
  target_sources(${target} PRIVATE "${out}")
endfunction()

# ombrel_embed_scripts(<target> <namespace> <header> <file>...): embeds each page script and
# generates <header> (relative to the build's generated include folder) declaring, inside
# <namespace>, `std::string_view <stem>()` for each file. The file list is the one place a script
# is named.
function(ombrel_embed_scripts target namespace header)
  string(REPLACE "::" "_" prefix "${namespace}")
  set(text "// Generated from the build's script list; do not edit.\n#pragma once\n\n")
  string(APPEND text "#include \"ombrel/base/embedded.h\"\n\n")
  set(accessors "")
  foreach(file ${ARGN})
    get_filename_component(stem "${file}" NAME_WE)
    set(symbol "${prefix}_${stem}")
    ombrel_embed(${target} ${symbol} ${file})
    string(APPEND text "OMBREL_EMBEDDED(${symbol})\n")
    string(APPEND accessors "inline std::string_view ${stem}() { return ${symbol}(); }\n")
  endforeach()
  string(APPEND text "\nnamespace ${namespace} {\n\n${accessors}\n}  // namespace ${namespace}\n")
  set(generated "${CMAKE_BINARY_DIR}/generated")
  file(CONFIGURE OUTPUT "${generated}/${header}" CONTENT "${text}" @ONLY)
  target_include_directories(${target} PUBLIC "${generated}")
endfunction()
