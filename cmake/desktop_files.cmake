# What the desktop shows of the program, laid beside bin/ as a release
# carries it (share/icons, share/metainfo): the tooth logo of the interface as
# the hicolor icon, in SVG and rendered to PNG at the sizes menus and docks
# ask for, and the AppStream metainfo. Without rsvg-convert the PNGs are left
# out and the SVG alone is carried.
function(vx_desktop_files)
  set(linux "${CMAKE_SOURCE_DIR}/apps/desktop/linux")
  set(logo "${CMAKE_SOURCE_DIR}/apps/desktop/ui/public/logo.svg")
  set(icons "${CMAKE_BINARY_DIR}/share/icons/hicolor")
  set(metainfo "${CMAKE_BINARY_DIR}/share/metainfo/com.quillora.app.metainfo.xml")
  set(svg "${icons}/scalable/apps/quillora.svg")
  add_custom_command(OUTPUT "${svg}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${icons}/scalable/apps"
    COMMAND "${CMAKE_COMMAND}" -E copy "${logo}" "${svg}"
    DEPENDS "${logo}" VERBATIM)
  add_custom_command(OUTPUT "${metainfo}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/share/metainfo"
    COMMAND "${CMAKE_COMMAND}" -E copy "${linux}/com.quillora.app.metainfo.xml" "${metainfo}"
    DEPENDS "${linux}/com.quillora.app.metainfo.xml" VERBATIM)
  set(outputs "${svg}" "${metainfo}")
  find_program(VX_RSVG_CONVERT rsvg-convert)
  if(VX_RSVG_CONVERT)
    foreach(size 48 128 256)
      set(png "${icons}/${size}x${size}/apps/quillora.png")
      add_custom_command(OUTPUT "${png}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${icons}/${size}x${size}/apps"
        COMMAND "${VX_RSVG_CONVERT}" -w ${size} -h ${size} -o "${png}" "${logo}"
        DEPENDS "${logo}" VERBATIM)
      list(APPEND outputs "${png}")
    endforeach()
  else()
    message(STATUS "Desktop icons: rsvg-convert not found (librsvg2-bin), the PNG sizes are not rendered")
  endif()
  add_custom_target(desktop-files ALL DEPENDS ${outputs})
endfunction()
