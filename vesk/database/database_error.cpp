/*
 * Stores the message as UTF-8 text, which `message()` turns back into a QString.
 */
#include "vesk/database/database_error.h"

namespace vesk {

DatabaseError::DatabaseError(Kind kind, const QString& message, int code)
    : std::runtime_error(message.toStdString()), kind_(kind), code_(code) {}

}  // namespace vesk
