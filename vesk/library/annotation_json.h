#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

namespace vesk::library {

// Writes JSON in the exports' fixed text form, straight into one buffer: two-space indent,
// `"key" : value`, the solidus escaped, other controls as \u00xx, other characters as UTF-8,
// `[]` and `{}` when empty, no final line feed. nlohmann's own dump differs in all of these, so
// the bytes are ours. Members come out in the order written: callers write keys ascending.
class AnnotationJsonWriter {
 public:
  explicit AnnotationJsonWriter(std::size_t reserve = 0);

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // A member's key: a fixed name that needs no escaping.
  void key(std::string_view name);
  void string(QStringView text) { string(QLatin1StringView(), text); }
  // A string of a fixed ASCII prefix and a text, as one value.
  void string(QLatin1StringView prefix, QStringView text);
  void number(long long value);

  QByteArray take() const { return QByteArray(out_.data(), static_cast<qsizetype>(out_.size())); }

 private:
  void beginValue();
  void indent(std::size_t depth);
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> empty_;  // per open object or array: nothing written in it yet
  bool afterKey_ = false;
};

}  // namespace vesk::library
