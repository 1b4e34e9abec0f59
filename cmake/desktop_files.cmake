# What the desktop shows of the program, laid beside bin/ as a release
# carries it (share/icons, share/metainfo): the tooth logo of the interface as
# the hicolor icon, in SVG and rendered to PNG at the sizes menus and docks
# ask for, and the AppStream metainfo with its release. Without rsvg-convert the PNGs are left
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
  # The release the metainfo names is the program's own version, read where
  # the program keeps it; the day is the build's (SOURCE_DATE_EPOCH, when
  # set, makes it the same for every build of one source).
  set(version_source "${CMAKE_SOURCE_DIR}/apps/desktop/backend/app/program_version.cpp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${version_source}"
               "${linux}/com.quillora.app.metainfo.xml")
  file(STRINGS "${version_source}" version_line REGEX "^#define VX_PROGRAM_VERSION \"")
  string(REGEX REPLACE "^#define VX_PROGRAM_VERSION \"([^\"]+)\".*" "\\1" VX_PROGRAM_VERSION "${version_line}")
  string(TIMESTAMP VX_RELEASE_DATE "%Y-%m-%d" UTC)
  configure_file("${linux}/com.quillora.app.metainfo.xml" "${metainfo}" @ONLY)
  set(outputs "${svg}")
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
