# Writes the table that maps each constant of messages.h to its catalog
# key: the name without kMsg, kText or kHtml, in upper snake case
# (kMsgUpdatedCount: UPDATED_COUNT). Run as cmake -DSOURCE=... -DOUTPUT=...
# -P message_keys.cmake; the file is rewritten only when it changes.
file(STRINGS ${SOURCE} lines REGEX "^inline constexpr char k(Msg|Text|Html)[A-Za-z0-9]+\\[\\]")
set(table "// Made from messages.h by cmake/message_keys.cmake.\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^inline constexpr char (k[A-Za-z0-9]+)\\[\\].*" "\\1" name "${line}")
  string(REGEX REPLACE "^k(Msg|Text|Html)" "" key "${name}")
  string(REGEX REPLACE "([a-z0-9])([A-Z])" "\\1_\\2" key "${key}")
  string(TOUPPER "${key}" key)
  string(APPEND table "{${name}, \"${key}\"},\n")
endforeach()
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL table)
  file(WRITE ${OUTPUT} "${table}")
endif()
