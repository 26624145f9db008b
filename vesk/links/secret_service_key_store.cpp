/*
 * Stores one 32-byte key in the desktop's secret service through libsecret. load() and save() find
 * the item by the same schema and the same service and account attributes, so a change to either
 * would leave stored keys unfound. Both calls are synchronous and block the calling thread.
 */
#include "noise/noise.h"
#include "vesk/links/key_store.h"

#include <libsecret/secret.h>

#include <cstring>

namespace vesk::links {

namespace {

const SecretSchema* schema() {
  // With this flag a lookup matches on the attributes alone and ignores the schema's name.
  static const SecretSchema schema = {"org.vesk.WirelessKey",
                                      SECRET_SCHEMA_DONT_MATCH_NAME,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, {}}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

}  // namespace

std::optional<Key32> SecretServiceKeyStore::load() {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      schema(), nullptr, &error, "service", service_.c_str(), "account", account_.c_str(), nullptr);
  if (error != nullptr) g_error_free(error);
  // A missing item and a failed lookup look the same to the caller.
  if (value == nullptr) return std::nullopt;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<Key32> key;
  // An item of another length yields no key, which also keeps the copy within its 32 bytes.
  if (length == 32) {
    key.emplace();
    std::memcpy(key->data(), bytes, 32);
  }
  secret_value_unref(value);
  return key;
}

bool SecretServiceKeyStore::save(const Key32& key) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_.c_str(), "account",
                             account_.c_str(), nullptr);
  // A failed clear doesn't stop the save, but the error must be reset to null before the next call
  // can use it.
  if (error != nullptr) g_clear_error(&error);
  SecretValue* value =
      secret_value_new(reinterpret_cast<const gchar*>(key.data()), 32, "application/octet-stream");
  const gboolean stored =
      secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label, value, nullptr, &error,
                                        "service", service_.c_str(), "account", account_.c_str(), nullptr);
  secret_value_unref(value);
  if (error != nullptr) g_error_free(error);
  return stored != FALSE;
}

}  // namespace vesk::links
