#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

namespace vesk::settings {

// Writes a JSON value in the exports' fixed text form: two-space indent, `"key" : value`, keys
// ascending, the solidus escaped, other controls as \u00xx, no final line feed. nlohmann's own
// dump differs in all of these, so the bytes are ours.
QByteArray writeAnnotationJson(const nlohmann::json& value);

}  // namespace vesk::settings
