# Writes the C++ source that carries the committed pattern texts as constant data; the
# file is rewritten only when its text changes, so an unchanged set rebuilds nothing.
function(vesk_embed_patterns dir out)
  set(body "")
  foreach(name en-us en-gb fr de-1996 es it pt nl)
    file(READ "${dir}/${name}.pat.txt" patterns)
    set(exceptions "")
    if(EXISTS "${dir}/${name}.hyp.txt")
      file(READ "${dir}/${name}.hyp.txt" exceptions)
    endif()
    # The texts never hold the raw-string delimiter.
    string(APPEND body "    {R\"pat(${patterns})pat\",\n     R\"pat(${exceptions})pat\"},\n")
  endforeach()
  file(WRITE "${out}.tmp" "// Generated from engine/data/hyphenation when the build is configured; do not edit.
#include \"engine/data/hyphenation_patterns.h\"

namespace vesk::engine::data {
namespace {

const PatternSet kSets[kPatternSetCount] = {
${body}};

}  // namespace

PatternSet patternSet(int index) { return kSets[index]; }

}  // namespace vesk::engine::data
")
  file(COPY_FILE "${out}.tmp" "${out}" ONLY_IF_DIFFERENT)
endfunction()
