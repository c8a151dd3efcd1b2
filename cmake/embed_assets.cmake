# orvanta_embed_assets(target root dir...) builds a library `target` whose one function,
# orvanta::assets::Tree(), gives every file under the named directories of root as an
# in-memory file tree. The generated source is rebuilt whenever an asset file changes.
function(orvanta_embed_assets target root)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${root} ${root}/${dir}/*)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  list(TRANSFORM files PREPEND ${root}/ OUTPUT_VARIABLE abs)
  set(out ${CMAKE_BINARY_DIR}/generated/${target}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DROOT=${root} "-DFILES=${files}" -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_assets_generate.cmake
    DEPENDS ${abs} ${CMAKE_SOURCE_DIR}/cmake/embed_assets_generate.cmake
    COMMENT "Embedding web assets"
    VERBATIM)
  add_library(${target} ${out})
  target_link_libraries(${target} PUBLIC orvanta_fs)
endfunction()
