# Run at build time by wexo_add_installer(FILES): names every file and folder under FOLDER as an
# input of OUTPUT in DEPFILE, so a changed, added or removed file packs the installer again.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${FOLDER}/*")
set(line "${OUTPUT}:")
foreach(entry IN ITEMS "${FOLDER}" ${entries})
  string(REPLACE " " "\\ " entry "${entry}")
  string(REPLACE "$" "$$" entry "${entry}")
  string(APPEND line " \\\n  ${entry}")
endforeach()
file(WRITE "${DEPFILE}" "${line}\n")
