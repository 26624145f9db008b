/*
 * Turns a JSON value into text by recursion, appending to one string that the entry point owns and
 * converts to bytes at the end. A container indents its members and its closing bracket, and keys
 * and string values share one escaping routine.
 */
#include "vesk/settings/annotation_json.h"

#include <cstdio>
#include <string>

namespace vesk::settings {
namespace {

void writeText(std::string& out, const std::string& text) {
  out += '"';
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass the control test
    // below; as unsigned they are copied unchanged.
    const auto byte = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", byte);
          out += escape;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void write(std::string& out, const nlohmann::json& value, int depth) {
  // At depth 1, members get four spaces and the closing bracket two; the opening bracket follows
  // whatever the caller wrote.
  const std::string inner(2 * (depth + 1), ' ');
  const std::string outer(2 * depth, ' ');
  if (value.is_object()) {
    if (value.empty()) { out += "{}"; return; }
    out += "{\n";
    bool first = true;
    // nlohmann::json keeps object members in a std::map: ascending by key already.
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      writeText(out, key);
      out += " : ";
      write(out, member, depth + 1);
    }
    out += '\n' + outer + '}';
  } else if (value.is_array()) {
    // Without this return, an empty array would print a blank line between its brackets.
    if (value.empty()) { out += "[]"; return; }
    out += "[\n";
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ",\n";
      first = false;
      out += inner;
      write(out, element, depth + 1);
    }
    out += '\n' + outer + ']';
  } else if (value.is_string()) {
    writeText(out, value.get_ref<const std::string&>());
  } else if (value.is_number_integer()) {
    out += std::to_string(value.get<long long>());
  } else if (value.is_boolean()) {
    out += value.get<bool>() ? "true" : "false";
  } else {
    out += "null";
  }
}

}  // namespace

QByteArray writeAnnotationJson(const nlohmann::json& value) {
  std::string out;
  write(out, value, 0);
  return QByteArray::fromStdString(out);
}

}  // namespace vesk::settings
