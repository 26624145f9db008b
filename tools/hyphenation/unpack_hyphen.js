// Writes one pattern set of the npm package "hyphen" (a packed trie of hyph-utf8 patterns) as
// TeX pattern text and exception text:
//
//   node unpack_hyphen.js <package>/patterns/<set>.js <out.pat.txt> <out.hyp.txt>
//
// The package keeps each pattern's letters as a path in a trie whose leaves index a table of
// values; value k stands before letter k. Exceptions map a word to the counts of letters
// before each break. No exception file is written for a set without exceptions.
"use strict";
const fs = require("fs");
const path = require("path");

const [packed, patternOut, exceptionOut] = process.argv.slice(2);
const [values, trie, exceptions] = require(path.resolve(packed));

const patterns = [];
function pattern(letters, levels) {
  let text = "";
  for (let i = 0; i <= letters.length; i++) {
    if (levels[i]) text += levels[i];
    if (i < letters.length) text += letters[i];
  }
  return text;
}
function walk(node, letters) {
  if (typeof node === "number") return void patterns.push(pattern(letters, values[node]));
  if (Array.isArray(node)) {
    walk(node[0], letters);
    walk(node[1], letters);
    return;
  }
  for (const [key, child] of Object.entries(node)) walk(child, letters.concat([...key]));
}
walk(trie, []);
fs.writeFileSync(patternOut, patterns.join("\n") + "\n");

const words = Object.entries(exceptions || {}).map(([word, breaks]) => {
  const letters = [...word];
  for (const at of [...breaks].sort((a, b) => b - a)) letters.splice(at, 0, "-");
  return letters.join("");
});
if (words.length > 0) fs.writeFileSync(exceptionOut, words.join("\n") + "\n");
else if (fs.existsSync(exceptionOut)) fs.unlinkSync(exceptionOut);
