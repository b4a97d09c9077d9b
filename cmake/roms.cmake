# Builds 6502 images with ca65/ld65: add_rom(<target> <source.s> <linker.cfg> <output.bin>)
find_program(CA65 ca65 REQUIRED)
find_program(LD65 ld65 REQUIRED)
find_program(CL65 cl65)
add_custom_target(roms ALL)

function(add_rom target source cfg output)
  get_filename_component(src_abs ${source} ABSOLUTE)
  get_filename_component(cfg_abs ${cfg} ABSOLUTE)
  get_filename_component(src_dir ${src_abs} DIRECTORY)
  get_filename_component(out_dir ${output} DIRECTORY)
  set(obj ${CMAKE_BINARY_DIR}/obj/${target}.o)
  # The VICE label file beside the image, for the monitor's and the runner's --symbols.
  string(REGEX REPLACE "\\.bin$" ".lbl" label_file ${output})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir} ${CMAKE_BINARY_DIR}/obj
    COMMAND ${CA65} -I ${src_dir} -I ${CMAKE_SOURCE_DIR}/rom -I ${CMAKE_BINARY_DIR}/generated
            --bin-include-dir ${CMAKE_BINARY_DIR}/generated
            -g -o ${obj} ${src_abs}
    COMMAND ${LD65} -C ${cfg_abs} -Ln ${label_file} -o ${output} ${obj}
    BYPRODUCTS ${label_file}
    DEPENDS ${src_abs} ${cfg_abs} ${ARGN}
    COMMENT "Assembling ${target}"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${output})
  add_dependencies(roms ${target})
endfunction()
