# The two PDF guides, rendered from the interface's guide data into the
# resource folder beside bin/ (share/quillora/Help). They need the
# interface's packages and Chromium; without them the build goes on without
# the guides, and help_open_pdf answers help_missing.
function(vx_help_guides)
  set(ui "${CMAKE_SOURCE_DIR}/apps/desktop/ui")
  find_program(VX_CHROMIUM NAMES chromium chromium-browser)
  find_program(VX_NODE node)
  if(NOT EXISTS "${ui}/node_modules" OR NOT VX_CHROMIUM OR NOT VX_NODE)
    message(STATUS "PDF guides not built: they need the interface's packages, node and Chromium")
    return()
  endif()
  set(help "${CMAKE_BINARY_DIR}/share/quillora/Help")
  set(guides "${help}/Quillora-Guide-en.pdf" "${help}/Quillora-Guide-ar.pdf")
  add_custom_command(OUTPUT ${guides}
    COMMAND "${CMAKE_COMMAND}" -E env "CHROMIUM=${VX_CHROMIUM}" "${VX_NODE}" scripts/make_guides.mjs "${help}"
    WORKING_DIRECTORY "${ui}"
    DEPENDS "${ui}/scripts/make_guides.mjs" "${ui}/src/features/support/help_guide.ts"
    COMMENT "Rendering the PDF guides"
    VERBATIM)
  add_custom_target(help-guides ALL DEPENDS ${guides})
endfunction()

# Each guide is titled with its guide's title, and its text holds every
# section title of its language.
function(vx_help_guides_test)
  set(ui "${CMAKE_SOURCE_DIR}/apps/desktop/ui")
  find_program(VX_PDFTOTEXT pdftotext)
  if(NOT TARGET help-guides OR NOT VX_PDFTOTEXT)
    return()
  endif()
  add_test(NAME help_guides_titles
    COMMAND "${VX_NODE}" scripts/check_guides.mjs "${CMAKE_BINARY_DIR}/share/quillora/Help"
    WORKING_DIRECTORY "${ui}")
endfunction()
