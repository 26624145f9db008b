/*
 * Writes JSON text straight into one string. Each value passes through beginValue(), which puts
 * the comma, line feed and indent before it, or nothing when a key has just been written. The
 * stack empty_ has one flag per open object or array: its size gives the indent and its top tells
 * whether a comma is due. Callers must pair each begin with its end and write a key before each
 * value in an object, as nothing here checks it.
 */
#include "vesk/library/annotation_json.h"

#include <QChar>

namespace vesk::library {
namespace {

// Writes a UTF-16 or Latin-1 text escaped and as UTF-8 at `p`, which has room for six bytes a
// unit (the longest form, \u00xx); returns the end.
template <class Unit>
char* writeEscaped(char* p, const Unit* units, qsizetype size) {
  static constexpr char hex[] = "0123456789abcdef";
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t c = units[i];
    if (c < 0x80) {
      switch (c) {
        case u'"': *p++ = '\\'; *p++ = '"'; break;
        case u'\\': *p++ = '\\'; *p++ = '\\'; break;
        case u'/': *p++ = '\\'; *p++ = '/'; break;
        case u'\b': *p++ = '\\'; *p++ = 'b'; break;
        case u'\f': *p++ = '\\'; *p++ = 'f'; break;
        case u'\n': *p++ = '\\'; *p++ = 'n'; break;
        case u'\r': *p++ = '\\'; *p++ = 'r'; break;
        case u'\t': *p++ = '\\'; *p++ = 't'; break;
        default:
          if (c < 0x20) {
            *p++ = '\\'; *p++ = 'u'; *p++ = '0'; *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0xf];
          } else {
            *p++ = static_cast<char>(c);
          }
      }
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xc0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (!QChar::isSurrogate(c)) {
      *p++ = static_cast<char>(0xe0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
      *p++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
      // Steps over the low half as well, so a pair is written once: D83D DE00 is U+1F600 and
      // becomes F0 9F 98 80.
      const char32_t code = QChar::surrogateToUcs4(c, units[++i]);
      *p++ = static_cast<char>(0xf0 | (code >> 18));
      *p++ = static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      *p++ = static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      *p++ = static_cast<char>(0x80 | (code & 0x3f));
    } else {
      *p++ = '?';  // a lone surrogate, as Qt's own UTF-8 encoder writes it
    }
  }
  return p;
}

}  // namespace

AnnotationJsonWriter::AnnotationJsonWriter(std::size_t reserve) { out_.reserve(reserve); }

void AnnotationJsonWriter::indent(std::size_t depth) { out_.append(2 * depth, ' '); }

// Places a value: after its key, or as the next element of the array being written.
void AnnotationJsonWriter::beginValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  // With nothing open this is the outermost value, which gets no line feed before it.
  if (empty_.empty()) return;
  out_.append(empty_.back() ? "\n" : ",\n");
  empty_.back() = false;
  indent(empty_.size());
}

void AnnotationJsonWriter::key(std::string_view name) {
  // Needs an open object, since back() on an empty stack is undefined.
  out_.append(empty_.back() ? "\n" : ",\n");
  empty_.back() = false;
  indent(empty_.size());
  out_ += '"';
  out_ += name;
  out_ += "\" : ";
  afterKey_ = true;
}

void AnnotationJsonWriter::open(char bracket) {
  beginValue();
  out_ += bracket;
  empty_.push_back(true);
}

void AnnotationJsonWriter::close(char bracket) {
  // The flag is read before the pop and the indent taken after it, so the bracket lines up with
  // the line that opened it.
  const bool empty = empty_.back();
  empty_.pop_back();
  if (!empty) {
    out_ += '\n';
    indent(empty_.size());
  }
  out_ += bracket;
}

void AnnotationJsonWriter::beginObject() { open('{'); }
void AnnotationJsonWriter::endObject() { close('}'); }
void AnnotationJsonWriter::beginArray() { open('['); }
void AnnotationJsonWriter::endArray() { close(']'); }

void AnnotationJsonWriter::string(QLatin1StringView prefix, QStringView text) {
  beginValue();
  const std::size_t start = out_.size();
  // Makes room for the longest form and cuts it back at the end: a/b takes 2 + 6 * 3 = 20 bytes at
  // first and keeps 6, quotes and escape included.
  out_.resize(start + 2 + 6 * static_cast<std::size_t>(prefix.size() + text.size()));
  char* p = out_.data() + start;
  *p++ = '"';
  // Read as unsigned, because a signed byte 0xE9 would widen to 0xFFE9 and come out as another
  // character.
  p = writeEscaped(p, reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
  p = writeEscaped(p, text.utf16(), text.size());
  *p++ = '"';
  out_.resize(static_cast<std::size_t>(p - out_.data()));
}

void AnnotationJsonWriter::number(long long value) {
  beginValue();
  out_ += std::to_string(value);
}

}  // namespace vesk::library
