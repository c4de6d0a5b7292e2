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
