# Writes source_hash.h with DRAVIK_PROXY_SOURCE_HASH: the first 16 hex digits of a SHA-256 over the
# proxy's sources (relative path and content of each, in sorted order). Run with -DPROXY_DIR and -DOUT.
file(GLOB_RECURSE sources RELATIVE "${PROXY_DIR}"
  "${PROXY_DIR}/src/*.cpp" "${PROXY_DIR}/src/*.h" "${PROXY_DIR}/platform/*.cpp" "${PROXY_DIR}/platform/*.h"
  "${PROXY_DIR}/offline/*.cpp" "${PROXY_DIR}/offline/*.h")
list(SORT sources)
set(digest_input "")
foreach(source ${sources})
  file(SHA256 "${PROXY_DIR}/${source}" file_digest)
  string(APPEND digest_input "${source}:${file_digest}\n")
endforeach()
string(SHA256 digest "${digest_input}")
string(SUBSTRING "${digest}" 0 16 hash)
set(content "// Generated at build time from the proxy's sources.\n#pragma once\n#define DRAVIK_PROXY_SOURCE_HASH \"${hash}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${content}")
  file(WRITE "${OUT}" "${content}")
endif()
