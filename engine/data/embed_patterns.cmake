# Writes the C++ source that carries the committed pattern texts as constant data.
# Reads DIR (engine/data/hyphenation) and writes OUT; included by CMakeLists.txt.
set(sets en-us en-gb fr de-1996 es it pt nl)
set(body "")
foreach(name ${sets})
  file(READ "${DIR}/${name}.pat.txt" patterns)
  set(exceptions "")
  if(EXISTS "${DIR}/${name}.hyp.txt")
    file(READ "${DIR}/${name}.hyp.txt" exceptions)
  endif()
  # The texts hold neither the raw-string delimiter nor anything else a raw literal minds.
  string(APPEND body "    {R\"pat(${patterns})pat\",\n     R\"pat(${exceptions})pat\"},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from engine/data/hyphenation at build time; do not edit.
#include \"engine/data/hyphenation_patterns.h\"

namespace vesk::engine::data {
namespace {

const PatternSet kSets[kPatternSetCount] = {
${body}};

}  // namespace

PatternSet patternSet(int index) { return kSets[index]; }

}  // namespace vesk::engine::data
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
