# Shader sources ship inside the runtime: a text file becomes one C++ string constant.
#
# Included, it defines quelmar_embed_text(target source namespace symbol). Run as a script
# (cmake -DINPUT= -DOUTPUT= -DNAMESPACE= -DSYMBOL= -P embed_text.cmake), it writes the source.
if(CMAKE_SCRIPT_MODE_FILE)
  file(READ ${INPUT} text)
  file(WRITE ${OUTPUT} "// Generated from ${INPUT} at build time.\n"
                       "namespace ${NAMESPACE} {\n"
                       "extern const char ${SYMBOL}[];\n"
                       "const char ${SYMBOL}[] = R\"embedded_text(${text})embedded_text\";\n"
                       "}  // namespace ${NAMESPACE}\n")
  return()
endif()

set(QUELMAR_EMBED_TEXT_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quelmar_embed_text target source namespace symbol)
  get_filename_component(name ${source} NAME)
  set(output ${CMAKE_BINARY_DIR}/embedded/${name}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/${source} -DOUTPUT=${output}
            -DNAMESPACE=${namespace} -DSYMBOL=${symbol} -P ${QUELMAR_EMBED_TEXT_SCRIPT}
    DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${QUELMAR_EMBED_TEXT_SCRIPT}
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
