# arvolet_embed(<input file> <symbol> <output .cpp>)
# Generates a source file defining
#   extern const unsigned char <symbol>[]; extern const std::size_t <symbol>_size;
# with the input's bytes, regenerated whenever the input changes.
function(arvolet_embed input symbol output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DSYMBOL=${symbol} -DOUTPUT=${output}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed_run.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
endfunction()
